#pragma once

#include "ZentoKit/Vision/Desktop/ZentoImage.hpp"
#include "ZentoKit/Vision/ZentoOCRResult.hpp"

#include <string>
#include <vector>

namespace zentokit {

// What reads the text of an image. `ZentoVisionServices::recognizeText` runs its
// chain of attempts against this interface, so the chain works (and can be
// tested) whatever engine stands behind it.
class ZentoTextRecognitionEngine {
public:
    enum class Level { accurate, fast };
    // Where the main compute stage runs: the engine's default device, or the CPU.
    enum class Device { automatic, cpu };

    virtual ~ZentoTextRecognitionEngine() = default;

    // The lines of `image` in reading order; `languages` are language codes in
    // order of preference. Throws on failure.
    virtual ZentoOCRResult recognize(const ZentoImage& image, const std::vector<std::string>& languages, Level level,
                                     Device device) = 0;
};

} // namespace zentokit
