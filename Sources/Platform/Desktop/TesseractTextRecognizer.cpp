#include "Platform/Desktop/TesseractTextRecognizer.hpp"

#include "Platform/Unicode.hpp"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <utility>

namespace platform {

namespace {

constexpr const char* kDebianDataFolder = "/usr/share/tesseract-ocr/5/tessdata";
// Screenshots carry no resolution; this is the value Tesseract falls back to
// itself, given here so that it does not warn about it on standard error.
constexpr int kAssumedResolution = 70;

// Language codes (the primary subtag, lower case) and the trained data that reads them.
constexpr std::pair<std::string_view, std::string_view> kDataNames[] = {
    {"ar", "ara"}, {"bg", "bul"}, {"ca", "cat"}, {"cs", "ces"}, {"da", "dan"}, {"de", "deu"}, {"el", "ell"},
    {"en", "eng"}, {"es", "spa"}, {"et", "est"}, {"fa", "fas"}, {"fi", "fin"}, {"fr", "fra"}, {"he", "heb"},
    {"hi", "hin"}, {"hr", "hrv"}, {"hu", "hun"}, {"id", "ind"}, {"it", "ita"}, {"ja", "jpn"}, {"ko", "kor"},
    {"lt", "lit"}, {"lv", "lav"}, {"ms", "msa"}, {"nb", "nor"}, {"nl", "nld"}, {"no", "nor"}, {"pl", "pol"},
    {"pt", "por"}, {"ro", "ron"}, {"ru", "rus"}, {"sk", "slk"}, {"sl", "slv"}, {"sr", "srp"}, {"sv", "swe"},
    {"th", "tha"}, {"tr", "tur"}, {"uk", "ukr"}, {"vi", "vie"},
};

std::vector<std::string> subtags(std::string_view code) {
    std::vector<std::string> tags;
    std::string current;
    for (char c : code) {
        if (c == '-' || c == '_') {
            tags.push_back(std::move(current));
            current.clear();
        } else {
            current += asciiLowercased(std::string_view(&c, 1));
        }
    }
    tags.push_back(std::move(current));
    return tags;
}

struct IteratorDelete {
    void operator()(tesseract::ResultIterator* iterator) const { delete iterator; }
};

} // namespace

std::filesystem::path TesseractTextRecognizer::dataFolder() {
    const char* prefix = std::getenv("TESSDATA_PREFIX");
    if (prefix != nullptr && *prefix != '\0') {
        return prefix;
    }
    return kDebianDataFolder;
}

std::optional<std::string> TesseractTextRecognizer::dataNameForLanguageCode(std::string_view code) {
    auto tags = subtags(code);
    const std::string& language = tags.front();
    if (language == "zh") {
        // Traditional characters by script, else by the regions that write them.
        for (std::size_t i = 1; i < tags.size(); ++i) {
            if (tags[i] == "hant" || tags[i] == "tw" || tags[i] == "hk" || tags[i] == "mo") {
                return "chi_tra";
            }
        }
        return "chi_sim";
    }
    for (const auto& [known, dataName] : kDataNames) {
        if (language == known) {
            return std::string(dataName);
        }
    }
    return std::nullopt;
}

bool TesseractTextRecognizer::isInstalled(const std::string& dataName) {
    std::error_code ec;
    return std::filesystem::is_regular_file(dataFolder() / (dataName + ".traineddata"), ec);
}

std::vector<RecognizedTextLine> TesseractTextRecognizer::recognize(const std::uint8_t* rgba, std::uint32_t width,
                                                                   std::uint32_t height,
                                                                   const std::vector<std::string>& dataNames) {
    std::string languages;
    for (const auto& name : dataNames) {
        languages += (languages.empty() ? "" : "+") + name;
    }
    tesseract::TessBaseAPI api;
    // The engine's own diagnostics would otherwise go to standard error.
    api.SetVariable("debug_file", "/dev/null");
    if (api.Init(dataFolder().c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
        throw std::runtime_error("Tesseract could not load the trained data for " + languages + ".");
    }
    api.SetVariable("debug_file", "/dev/null");
    api.SetPageSegMode(tesseract::PSM_AUTO);
    api.SetImage(rgba, static_cast<int>(width), static_cast<int>(height), 4, static_cast<int>(width) * 4);
    api.SetSourceResolution(kAssumedResolution);
    if (api.Recognize(nullptr) != 0) {
        throw std::runtime_error("Tesseract could not read the image.");
    }

    std::vector<RecognizedTextLine> lines;
    std::unique_ptr<tesseract::ResultIterator, IteratorDelete> iterator(api.GetIterator());
    if (!iterator) {
        return lines;
    }
    constexpr auto level = tesseract::RIL_TEXTLINE;
    do {
        if (iterator->Empty(level)) {
            continue;
        }
        std::unique_ptr<char[]> text(iterator->GetUTF8Text(level));
        if (!text) {
            continue;
        }
        RecognizedTextLine line;
        line.text = text.get();
        while (!line.text.empty() && (line.text.back() == '\n' || line.text.back() == ' ')) {
            line.text.pop_back();
        }
        if (line.text.empty() || !iterator->BoundingBox(level, &line.left, &line.top, &line.right, &line.bottom)) {
            continue;
        }
        line.confidence = iterator->Confidence(level);
        lines.push_back(std::move(line));
    } while (iterator->Next(level));
    return lines;
}

} // namespace platform
