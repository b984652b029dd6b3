#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// Pixels of one decoded image: `height` rows of `width` pixels, four bytes each
// (red, green, blue, alpha), rows top to bottom without padding.
struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

class ImageDecodeError : public std::runtime_error {
public:
    enum class Kind { unsupportedFormat, undecodable, tooLarge };

    ImageDecodeError(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// PNG, JPEG and TIFF decoding through leptonica.
struct ImageDecoder {
    // Decodes `bytes`. The header is read first, so an image of more than
    // `maximumPixelCount` pixels is refused before its pixels are allocated.
    // Throws ImageDecodeError.
    static DecodedImage decode(std::span<const std::uint8_t> bytes, std::uint64_t maximumPixelCount);
};

} // namespace platform
