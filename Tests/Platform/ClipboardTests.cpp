#include "Platform/Desktop/Clipboard.hpp"

#include "Support/TestSupport.hpp"
#include "Support/ChildWithOutput.hpp"
#include "Support/XvfbServer.hpp"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <cstdlib>
#include <memory>

using platform::Bytes;
using platform::Clipboard;
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string entries = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= entries.size()) {
        auto end = entries.find(':', start);
        if (end == std::string::npos) {
            end = entries.size();
        }
        fs::path candidate = fs::path(entries.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

using PixPtr = std::unique_ptr<PIX, void (*)(PIX*)>;

PixPtr makePix(PIX* pix) {
    return PixPtr(pix, [](PIX* p) { pixDestroy(&p); });
}

// A small image with distinct pixels, so that a conversion that loses them shows.
PixPtr testImage() {
    PIX* pix = pixCreate(5, 3, 32);
    for (l_uint32 y = 0; y < 3; ++y) {
        for (l_uint32 x = 0; x < 5; ++x) {
            l_uint32 pixel = 0;
            composeRGBPixel(static_cast<l_int32>(x * 50), static_cast<l_int32>(y * 100), 200, &pixel);
            pixSetPixel(pix, x, y, pixel);
        }
    }
    return makePix(pix);
}

Bytes encode(PIX* pix, l_int32 format) {
    l_uint8* data = nullptr;
    size_t size = 0;
    EXPECT_EQ(pixWriteMem(&data, &size, pix, format), 0);
    Bytes bytes(data, data + size);
    lept_free(data);
    return bytes;
}

PixPtr decode(const Bytes& bytes) { return makePix(pixReadMem(bytes.data(), bytes.size())); }

bool isPNG(const Bytes& bytes) {
    static const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return bytes.size() > signature.size() && std::equal(signature.begin(), signature.end(), bytes.begin());
}

bool samePixels(PIX* a, PIX* b) {
    PixPtr a32 = makePix(pixConvertTo32(a));
    PixPtr b32 = makePix(pixConvertTo32(b));
    l_int32 same = 0;
    pixEqual(a32.get(), b32.get(), &same);
    return same != 0;
}

class ClipboardUnderXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        ZENTO_START_XVFB(display);
        xclip = findOnPath("xclip");
        if (!xclip) {
            if (zentotest::peersAreRequired()) {
                FAIL() << "xclip is required on CI";
            }
            GTEST_SKIP() << "needs xclip";
        }
    }

    // Starts a selection owner offering exactly these targets.
    void offer(const std::vector<std::pair<std::string, Bytes>>& targets) {
        std::vector<std::string> args;
        int index = 0;
        for (const auto& [target, bytes] : targets) {
            const auto file = dir / ("offer-" + std::to_string(index++));
            zentotest::writeFile(file, platform::stringFromBytes(bytes));
            args.push_back(target + "=" + file.string());
        }
        owner = zentotest::ChildWithOutput::start(ZENTO_CLIPBOARD_OWNER_PATH, args);
        ASSERT_TRUE(owner);
        ASSERT_EQ(owner->readLine(10000), "ready");
    }

    std::optional<Bytes> readImage() const { return Clipboard({xclip, std::nullopt}).readImageAsPNG(); }

    std::unique_ptr<zentotest::XvfbServer> display;
    zentotest::TempDir dir;
    std::optional<fs::path> xclip;
    std::optional<zentotest::ChildWithOutput> owner;
};

} // namespace

TEST(ClipboardConversion, DecodesCommonFormatsToPNG) {
    auto image = testImage();
    for (l_int32 format : {IFF_PNG, IFF_TIFF, IFF_BMP, IFF_PNM}) {
        const auto png = Clipboard::convertToPNG(encode(image.get(), format));
        ASSERT_TRUE(png) << format;
        EXPECT_TRUE(isPNG(*png));
        EXPECT_TRUE(samePixels(decode(*png).get(), image.get())) << format;
    }
    EXPECT_FALSE(Clipboard::convertToPNG({}));
    EXPECT_FALSE(Clipboard::convertToPNG(platform::bytesFromString("just some text, not an image")));
}

TEST(ClipboardConversion, NoDisplayOrNoToolReadsNothing) {
    zentotest::ScopedEnvironment environment{{{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}};
    EXPECT_FALSE(Clipboard({fs::path("/usr/bin/xclip"), fs::path("/usr/bin/wl-paste")}).readImageAsPNG());
    zentotest::ScopedEnvironment display{{{"DISPLAY", ":99"}}};
    EXPECT_FALSE(Clipboard({std::nullopt, std::nullopt}).readImageAsPNG());
}

TEST_F(ClipboardUnderXvfb, PNGIsTakenAsItIsBeforeTIFF) {
    auto image = testImage();
    const Bytes png = encode(image.get(), IFF_PNG);
    offer({{"image/tiff", encode(image.get(), IFF_TIFF)}, {"image/png", png}});
    EXPECT_EQ(readImage(), png);
}

TEST_F(ClipboardUnderXvfb, EmptyPNGFallsBackToTheTIFFsPixels) {
    auto image = testImage();
    offer({{"image/png", {}}, {"image/tiff", encode(image.get(), IFF_TIFF)}});
    const auto png = readImage();
    ASSERT_TRUE(png);
    EXPECT_TRUE(isPNG(*png));
    EXPECT_TRUE(samePixels(decode(*png).get(), image.get()));
}

TEST_F(ClipboardUnderXvfb, OtherImageTypesAreConverted) {
    auto image = testImage();
    offer({{"UTF8_STRING", platform::bytesFromString("caption")}, {"image/jpeg", encode(image.get(), IFF_JFIF_JPEG)}});
    const auto png = readImage();
    ASSERT_TRUE(png);
    ASSERT_TRUE(isPNG(*png));
    auto decoded = decode(*png);
    EXPECT_EQ(pixGetWidth(decoded.get()), 5);
    EXPECT_EQ(pixGetHeight(decoded.get()), 3);
}

TEST_F(ClipboardUnderXvfb, FileListNamingAnImageGivesThatImage) {
    auto image = testImage();
    const auto file = dir / "shot one.png";
    zentotest::writeFile(file, platform::stringFromBytes(encode(image.get(), IFF_PNG)));
    offer({{"text/uri-list", platform::bytesFromString("# copied\r\nfile://" + dir.path().string() +
                                                       "/shot%20one.png\r\nfile:///elsewhere.png\r\n")}});
    const auto png = readImage();
    ASSERT_TRUE(png);
    EXPECT_TRUE(samePixels(decode(*png).get(), image.get()));
}

TEST_F(ClipboardUnderXvfb, TextOnlyOrNoOwnerGivesNothing) {
    EXPECT_FALSE(readImage());
    offer({{"UTF8_STRING", platform::bytesFromString("hello")}, {"text/plain", platform::bytesFromString("hello")}});
    EXPECT_FALSE(readImage());
    const auto types = Clipboard({xclip, std::nullopt}).availableTypes();
    EXPECT_NE(std::find(types.begin(), types.end(), "UTF8_STRING"), types.end());
}
