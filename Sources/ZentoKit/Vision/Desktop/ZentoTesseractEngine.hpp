#pragma once

#include "ZentoKit/Vision/Desktop/ZentoTextRecognitionEngine.hpp"

namespace zentokit {

// Text recognition with Tesseract. Language codes name trained data ("en" is
// "eng", "zh-Hant" is "chi_tra"); codes without installed data are dropped and
// English is read when none remains. The accurate level reads the image at its
// own size; the fast level reads a half-size copy of an image whose longer side
// exceeds 1,000 pixels. Tesseract runs on the CPU only, so both devices run the
// same engine.
class ZentoTesseractEngine : public ZentoTextRecognitionEngine {
public:
    static constexpr std::uint32_t kFastLevelMaximumSide = 1000;
    static constexpr const char* kFallbackDataName = "eng";

    ZentoOCRResult recognize(const ZentoImage& image, const std::vector<std::string>& languages, Level level,
                             Device device) override;

    // The trained-data names loaded for `languages`, in order, without repeats.
    static std::vector<std::string> dataNames(const std::vector<std::string>& languages);
};

} // namespace zentokit
