#include "ZentoKit/Vision/Desktop/ZentoImage.hpp"
#include "ZentoKit/Vision/ZentoImageError.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using zentokit::ZentoImage;
using zentokit::ZentoImageError;

namespace {

const std::filesystem::path kFixtures = std::filesystem::path(ZENTO_TESTS_DIR) / "ZentoKit/Fixtures/Vision";

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

ZentoImageError::Kind decodeErrorKind(const std::vector<std::uint8_t>& bytes) {
    try {
        ZentoImage::decoding(bytes);
    } catch (const ZentoImageError& error) {
        EXPECT_FALSE(std::string(error.what()).empty());
        return error.kind();
    }
    ADD_FAILURE() << "decoded";
    return ZentoImageError::Kind::unreadableFile;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
        }
    }
    return ~crc;
}

void appendChunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data) {
    auto appendWord = [&png](std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            png.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    };
    appendWord(static_cast<std::uint32_t>(data.size()));
    std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    appendWord(crc32(png.data() + start, png.size() - start));
}

// A PNG whose header claims a size but that holds no pixel data at all.
std::vector<std::uint8_t> pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    for (std::uint32_t value : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            header.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", {});
    appendChunk(png, "IEND", {});
    return png;
}

} // namespace

TEST(ZentoImage, DecodesPNGJPEGAndTIFFIntoRGBARows) {
    for (const char* name : {"red-blue.png", "red-blue.jpg", "red-blue.tif"}) {
        SCOPED_TRACE(name);
        auto image = ZentoImage::loading(kFixtures / name);
        ASSERT_EQ(image.width(), 4u);
        ASSERT_EQ(image.height(), 2u);
        for (std::uint32_t y = 0; y < 2; ++y) {
            auto row = image.row(y);
            for (std::uint32_t x = 0; x < 4; ++x) {
                bool red = x < 2;
                // JPEG is lossy: compare within a margin.
                EXPECT_NEAR(row[x * 4 + 0], red ? 255 : 0, 40) << x << "," << y;
                EXPECT_NEAR(row[x * 4 + 1], 0, 40) << x << "," << y;
                EXPECT_NEAR(row[x * 4 + 2], red ? 0 : 255, 40) << x << "," << y;
                EXPECT_EQ(row[x * 4 + 3], 255) << x << "," << y;
            }
        }
    }
}

TEST(ZentoImage, RefusesWhatIsNotAnImageOrTooLarge) {
    using Kind = ZentoImageError::Kind;
    EXPECT_EQ(decodeErrorKind({}), Kind::unsupportedFormat);
    EXPECT_EQ(decodeErrorKind(bytesOf("GIF89a not supported here")), Kind::unsupportedFormat);
    EXPECT_EQ(decodeErrorKind(bytesOf("plain text, long enough to sniff")), Kind::unsupportedFormat);

    auto png = zentotest::readFile(kFixtures / "red-blue.png");
    EXPECT_EQ(decodeErrorKind(bytesOf(png.substr(0, png.size() / 2))), Kind::undecodable);

    // 8,001 x 8,000 is just over 64 megapixels; refused from the header alone,
    // before anything the size of the image is allocated.
    EXPECT_EQ(decodeErrorKind(pngHeaderOnly(8001, 8000)), Kind::tooLarge);

    try {
        ZentoImage::loading(kFixtures / "missing.png");
        ADD_FAILURE() << "loaded";
    } catch (const ZentoImageError& error) {
        EXPECT_EQ(error.kind(), Kind::unreadableFile);
        EXPECT_NE(std::string(error.what()).find("missing.png"), std::string::npos);
    }
}

TEST(ZentoImage, HalvingAveragesBlocksAndRoundsOddSidesUp) {
    // 3 x 1: black, white, grey → 2 x 1: mid grey, grey.
    ZentoImage image(3, 1, {0, 0, 0, 255, 255, 255, 255, 255, 100, 100, 100, 255});
    auto half = image.halved();
    ASSERT_EQ(half.width(), 2u);
    ASSERT_EQ(half.height(), 1u);
    EXPECT_EQ(half.rgba(), (std::vector<std::uint8_t>{128, 128, 128, 255, 100, 100, 100, 255}));
    EXPECT_THROW(ZentoImage(2, 2, std::vector<std::uint8_t>(3)), std::invalid_argument);
}
