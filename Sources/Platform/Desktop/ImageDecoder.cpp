#include "Platform/Desktop/ImageDecoder.hpp"

#include <allheaders.h>

#include <memory>
#include <mutex>

namespace platform {

namespace {

struct PixFree {
    void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using PixPointer = std::unique_ptr<PIX, PixFree>;

void silenceLeptonica() {
    // Leptonica reports every failure on standard error itself; ours are
    // reported to the caller as errors instead.
    static std::once_flag once;
    std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

bool isSupportedFormat(l_int32 format) {
    return format == IFF_PNG || format == IFF_JFIF_JPEG || L_FORMAT_IS_TIFF(format);
}

} // namespace

DecodedImage ImageDecoder::decode(std::span<const std::uint8_t> bytes, std::uint64_t maximumPixelCount) {
    silenceLeptonica();
    using Kind = ImageDecodeError::Kind;
    // Leptonica sniffs the format from the first bytes and reads past a short
    // buffer's end for some of them; 12 bytes cover every signature it checks.
    constexpr std::size_t kSignatureLength = 12;
    l_int32 format = IFF_UNKNOWN;
    if (bytes.size() < kSignatureLength || findFileFormatBuffer(bytes.data(), &format) != 0 ||
        !isSupportedFormat(format)) {
        throw ImageDecodeError(Kind::unsupportedFormat, "The data is not a PNG, JPEG or TIFF image.");
    }

    l_int32 width = 0;
    l_int32 height = 0;
    if (pixReadHeaderMem(bytes.data(), bytes.size(), nullptr, &width, &height, nullptr, nullptr, nullptr) != 0 ||
        width <= 0 || height <= 0) {
        throw ImageDecodeError(Kind::undecodable, "The image header could not be read.");
    }
    auto pixelCount = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (pixelCount > maximumPixelCount) {
        throw ImageDecodeError(Kind::tooLarge, "The image is " + std::to_string(width) + " x " +
                                                   std::to_string(height) + " pixels, more than the limit of " +
                                                   std::to_string(maximumPixelCount) + " pixels.");
    }

    PixPointer pix(pixReadMem(bytes.data(), bytes.size()));
    if (!pix) {
        throw ImageDecodeError(Kind::undecodable, "The image data could not be decoded.");
    }
    bool hasAlpha = pixGetDepth(pix.get()) == 32 && pixGetSpp(pix.get()) == 4;
    PixPointer color(pixConvertTo32(pix.get()));
    if (!color || pixGetWidth(color.get()) != width || pixGetHeight(color.get()) != height) {
        throw ImageDecodeError(Kind::undecodable, "The image data could not be decoded.");
    }

    DecodedImage image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.rgba.resize(static_cast<std::size_t>(pixelCount) * 4);
    const l_uint32* data = pixGetData(color.get());
    const l_int32 wordsPerLine = pixGetWpl(color.get());
    auto* out = image.rgba.data();
    for (l_int32 y = 0; y < height; ++y) {
        const l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wordsPerLine;
        for (l_int32 x = 0; x < width; ++x) {
            // Leptonica keeps a pixel as one word: red in the top byte, alpha in the lowest.
            l_uint32 word = line[x];
            *out++ = static_cast<std::uint8_t>(word >> 24);
            *out++ = static_cast<std::uint8_t>(word >> 16);
            *out++ = static_cast<std::uint8_t>(word >> 8);
            *out++ = hasAlpha ? static_cast<std::uint8_t>(word) : 0xFF;
        }
    }
    return image;
}

} // namespace platform
