#pragma once

#include <vector>

namespace zentokit {

// A compact descriptor of what an image shows, for judging how alike two
// images are: the image's luminance scaled to 32 x 32, its two-dimensional
// DCT, and the 8 x 8 lowest frequencies without the constant term, scaled to
// unit length. A flat image has the zero descriptor.
class ZentoFeaturePrint {
public:
    static constexpr int kSampleSide = 32;
    static constexpr int kFrequencySide = 8;
    static constexpr int kLength = kFrequencySide * kFrequencySide - 1;

    explicit ZentoFeaturePrint(std::vector<double> values);

    const std::vector<double>& values() const { return values_; }

    // Euclidean distance: 0 for alike images, up to 2 for opposite ones.
    double distance(const ZentoFeaturePrint& to) const;

    bool operator==(const ZentoFeaturePrint&) const = default;

private:
    std::vector<double> values_;
};

} // namespace zentokit
