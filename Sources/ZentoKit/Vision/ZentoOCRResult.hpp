#pragma once

#include <string>
#include <vector>

namespace zentokit {

// A rectangle by its origin and size.
struct ZentoRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const ZentoRect&) const = default;
};

// One recognised line of text.
struct ZentoOCRLine {
    std::string text;
    // Normalised to the image (0 to 1 on both axes), origin at the lower-left corner.
    ZentoRect boundingBox;
    // 0 to 1.
    float confidence = 0;

    bool operator==(const ZentoOCRLine&) const = default;
};

// The lines of an image in reading order.
struct ZentoOCRResult {
    std::vector<ZentoOCRLine> lines;

    // The lines' texts joined with "\n"; empty for no lines.
    std::string fullText() const;

    bool operator==(const ZentoOCRResult&) const = default;
};

} // namespace zentokit
