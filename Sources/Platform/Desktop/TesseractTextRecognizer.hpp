#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One text line as Tesseract reports it, in pixels of the image it read
// (origin at the top-left corner, `right` and `bottom` exclusive).
struct RecognizedTextLine {
    std::string text;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    // 0 to 100.
    float confidence = 0;
};

// Text recognition with Tesseract 5's LSTM engine. Its dictionaries are always
// loaded; there is no automatic language detection, every language passed is
// loaded. Debian's build runs on the CPU only.
struct TesseractTextRecognizer {
    // The folder of the trained data: $TESSDATA_PREFIX when set, else Debian's.
    static std::filesystem::path dataFolder();

    // The trained-data name for a language code ("en", "de-DE", "zh-Hans" →
    // "eng", "deu", "chi_sim"); absent for a language the table does not know.
    static std::optional<std::string> dataNameForLanguageCode(std::string_view code);

    // Whether the data for a name from `dataNameForLanguageCode` is installed.
    static bool isInstalled(const std::string& dataName);

    // Reads the lines of an RGBA image (rows top to bottom, no padding) in
    // reading order, with the text's trailing line break removed; lines without
    // text are left out. Throws std::runtime_error when the engine cannot start
    // with `dataNames` or fails.
    static std::vector<RecognizedTextLine> recognize(const std::uint8_t* rgba, std::uint32_t width,
                                                     std::uint32_t height, const std::vector<std::string>& dataNames);
};

} // namespace platform
