#include "ZentoKit/Vision/Desktop/ZentoImage.hpp"

#include "Platform/Desktop/ImageDecoder.hpp"
#include "Platform/ReadFile.hpp"
#include "ZentoKit/Vision/ZentoImageError.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace zentokit {

namespace {

ZentoImageError::Kind kindOf(platform::ImageDecodeError::Kind kind) {
    switch (kind) {
    case platform::ImageDecodeError::Kind::unsupportedFormat: return ZentoImageError::Kind::unsupportedFormat;
    case platform::ImageDecodeError::Kind::tooLarge: return ZentoImageError::Kind::tooLarge;
    case platform::ImageDecodeError::Kind::undecodable: break;
    }
    return ZentoImageError::Kind::undecodable;
}

} // namespace

ZentoImage::ZentoImage(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba)
    : width_(width), height_(height), rgba_(std::move(rgba)) {
    auto pixels = static_cast<std::uint64_t>(width) * height;
    if (pixels > kMaximumPixelCount) {
        throw std::invalid_argument("The image is larger than 64 megapixels.");
    }
    if (rgba_.size() != pixels * 4) {
        throw std::invalid_argument("The pixel data does not match the image size.");
    }
}

ZentoImage ZentoImage::decoding(std::span<const std::uint8_t> bytes) {
    try {
        auto decoded = platform::ImageDecoder::decode(bytes, kMaximumPixelCount);
        return ZentoImage(decoded.width, decoded.height, std::move(decoded.rgba));
    } catch (const platform::ImageDecodeError& error) {
        throw ZentoImageError(kindOf(error.kind()), error.what());
    }
}

ZentoImage ZentoImage::loading(const std::filesystem::path& file) {
    std::string bytes;
    try {
        bytes = platform::readWholeFile(file);
    } catch (const std::filesystem::filesystem_error& error) {
        throw ZentoImageError(ZentoImageError::Kind::unreadableFile,
                              "Could not read the image file " + file.string() + ": " + error.code().message());
    }
    return decoding(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::span<const std::uint8_t> ZentoImage::row(std::uint32_t y) const {
    if (y >= height_) {
        throw std::out_of_range("Row outside the image.");
    }
    return std::span<const std::uint8_t>(rgba_).subspan(static_cast<std::size_t>(y) * width_ * 4,
                                                        static_cast<std::size_t>(width_) * 4);
}

std::vector<double> ZentoImage::luminance() const {
    std::vector<double> values(static_cast<std::size_t>(width_) * height_);
    const std::uint8_t* pixel = rgba_.data();
    for (double& value : values) {
        double alpha = pixel[3] / 255.0;
        // Rec. 709 weights on the stored values, composited over white.
        double drawn = (0.2126 * pixel[0] + 0.7152 * pixel[1] + 0.0722 * pixel[2]) / 255.0;
        value = drawn * alpha + (1.0 - alpha);
        pixel += 4;
    }
    return values;
}

ZentoImage ZentoImage::halved() const {
    std::uint32_t width = (width_ + 1) / 2;
    std::uint32_t height = (height_ + 1) / 2;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            for (std::uint32_t channel = 0; channel < 4; ++channel) {
                unsigned sum = 0;
                unsigned count = 0;
                for (std::uint32_t sy = 2 * y; sy < std::min(2 * y + 2, height_); ++sy) {
                    for (std::uint32_t sx = 2 * x; sx < std::min(2 * x + 2, width_); ++sx) {
                        sum += rgba_[(static_cast<std::size_t>(sy) * width_ + sx) * 4 + channel];
                        ++count;
                    }
                }
                rgba[(static_cast<std::size_t>(y) * width + x) * 4 + channel] =
                    static_cast<std::uint8_t>((sum + count / 2) / count);
            }
        }
    }
    return ZentoImage(width, height, std::move(rgba));
}

} // namespace zentokit
