#include "ZentoKit/Vision/Desktop/ZentoTesseractEngine.hpp"

#include "Platform/Desktop/TesseractTextRecognizer.hpp"
#include "ZentoKit/Vision/ZentoVisionError.hpp"

#include <algorithm>

namespace zentokit {

std::vector<std::string> ZentoTesseractEngine::dataNames(const std::vector<std::string>& languages) {
    using platform::TesseractTextRecognizer;
    std::vector<std::string> names;
    for (const auto& code : languages) {
        auto name = TesseractTextRecognizer::dataNameForLanguageCode(code);
        if (name && TesseractTextRecognizer::isInstalled(*name) &&
            std::find(names.begin(), names.end(), *name) == names.end()) {
            names.push_back(*name);
        }
    }
    if (names.empty()) {
        names.emplace_back(kFallbackDataName);
    }
    return names;
}

ZentoOCRResult ZentoTesseractEngine::recognize(const ZentoImage& image, const std::vector<std::string>& languages,
                                               Level level, Device /*device: Tesseract has only the CPU*/) {
    ZentoOCRResult result;
    if (image.isEmpty()) {
        return result;
    }
    // The fast level trades detail for time on large images, as a lower
    // recognition level does.
    bool halve = level == Level::fast && std::max(image.width(), image.height()) > kFastLevelMaximumSide;
    const ZentoImage read = halve ? image.halved() : image;

    std::vector<platform::RecognizedTextLine> lines;
    try {
        lines = platform::TesseractTextRecognizer::recognize(read.rgba().data(), read.width(), read.height(),
                                                             dataNames(languages));
    } catch (const std::runtime_error& error) {
        throw ZentoVisionError(ZentoVisionError::kDomain, ZentoVisionError::textRecognitionFailed, error.what());
    }

    const double width = read.width();
    const double height = read.height();
    for (auto& line : lines) {
        ZentoRect box;
        box.x = line.left / width;
        box.y = (height - line.bottom) / height;
        box.width = (line.right - line.left) / width;
        box.height = (line.bottom - line.top) / height;
        result.lines.push_back({std::move(line.text), box, line.confidence / 100.0f});
    }
    return result;
}

} // namespace zentokit
