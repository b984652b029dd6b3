#pragma once

#include "ZentoKit/Vision/Desktop/ZentoImage.hpp"
#include "ZentoKit/Vision/Desktop/ZentoTextRecognitionEngine.hpp"
#include "ZentoKit/Vision/ZentoFeaturePrint.hpp"
#include "ZentoKit/Vision/ZentoOCRResult.hpp"

#include <string>
#include <vector>

namespace zentokit {

struct ZentoVector {
    double dx = 0;
    double dy = 0;

    bool operator==(const ZentoVector&) const = default;
};

// Image analyses for host applications: text recognition, feature prints and
// translational offsets. Synchronous, without state.
struct ZentoVisionServices {
    // The lines of text in `image`, read with Tesseract; `languages` are
    // language codes in order of preference. Up to three attempts, stopping at
    // the first that succeeds: the chosen level on the default device, the
    // chosen level on the CPU, the fast level on the CPU; when all fail, the
    // error of the last is thrown. An empty image gives an empty result.
    static ZentoOCRResult recognizeText(const ZentoImage& image, const std::vector<std::string>& languages,
                                        bool accurate);
    // The same chain of attempts on another engine.
    static ZentoOCRResult recognizeText(const ZentoImage& image, const std::vector<std::string>& languages,
                                        bool accurate, ZentoTextRecognitionEngine& engine);

    // Throws ZentoVisionError (domain "ZentoVisionServices", code 1) for an
    // image without pixels.
    static ZentoFeaturePrint featurePrint(const ZentoImage& image);

    // How far the content of `to` is shifted against `from`, in pixels of
    // `from`: dx to the right, dy downwards (`to` at (x + dx, y + dy) shows
    // what `from` shows at (x, y)). (0, 0) when the images share no structure
    // to align, such as flat or empty images. Images whose longer side exceeds
    // 1,024 pixels are compared at a reduced size, so the offset is then as
    // precise as that size allows.
    static ZentoVector translationalOffset(const ZentoImage& from, const ZentoImage& to);
};

} // namespace zentokit
