#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace zentokit {

// An image the vision services analyse: `height` rows of `width` pixels, four
// bytes per pixel (red, green, blue, alpha), rows top to bottom.
class ZentoImage {
public:
    // Larger images are refused before their pixels are allocated.
    static constexpr std::uint64_t kMaximumPixelCount = 64'000'000;

    // The empty image (0 x 0).
    ZentoImage() = default;
    // Throws std::invalid_argument when `rgba` does not hold width x height
    // pixels or the image is larger than the limit.
    ZentoImage(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba);

    // A PNG, JPEG or TIFF image. Throws ZentoImageError naming the problem.
    static ZentoImage decoding(std::span<const std::uint8_t> bytes);
    static ZentoImage loading(const std::filesystem::path& file);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    bool isEmpty() const { return width_ == 0 || height_ == 0; }
    const std::vector<std::uint8_t>& rgba() const { return rgba_; }
    std::span<const std::uint8_t> row(std::uint32_t y) const;

    // Luminance (0 to 1) of every pixel, row by row; transparent parts count
    // as drawn over white, the usual background of a screenshot.
    std::vector<double> luminance() const;
    // The image at half its size (each side rounded up), every pixel the mean
    // of the 2 x 2 block it stands for.
    ZentoImage halved() const;

    bool operator==(const ZentoImage&) const = default;

private:
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::vector<std::uint8_t> rgba_;
};

} // namespace zentokit
