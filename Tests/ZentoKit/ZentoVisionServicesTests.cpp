#include "ZentoKit/Vision/Desktop/ZentoTesseractEngine.hpp"
#include "ZentoKit/Vision/ZentoVisionError.hpp"
#include "ZentoKit/Vision/Desktop/ZentoVisionServices.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <sstream>

using zentokit::ZentoImage;
using zentokit::ZentoOCRResult;
using zentokit::ZentoTextRecognitionEngine;
using zentokit::ZentoVisionError;
using zentokit::ZentoVisionServices;

namespace {

const std::filesystem::path kVisionFixtures =
    std::filesystem::path(ZENTO_TESTS_DIR) / "ZentoKit/Fixtures/Vision";

ZentoImage solid(std::uint32_t width, std::uint32_t height, std::uint8_t grey) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, grey);
    for (std::size_t i = 3; i < rgba.size(); i += 4) {
        rgba[i] = 255;
    }
    return ZentoImage(width, height, std::move(rgba));
}

// Grey blocks of random brightness with a few bars across them: structure at
// several scales, like a screenshot.
ZentoImage pattern(unsigned seed, std::uint32_t width = 160, std::uint32_t height = 120) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> grey(0, 255);
    std::vector<int> blocks((width / 8 + 1) * (height / 8 + 1));
    for (int& block : blocks) {
        block = grey(random);
    }
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            int value = blocks[(y / 8) * (width / 8 + 1) + x / 8];
            if ((x + 2 * y) % 37 < 3) {
                value = 255 - value;
            }
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value / 2),
                                     static_cast<std::uint8_t>(255 - value), 255});
        }
    }
    return ZentoImage(width, height, std::move(rgba));
}

// `image` moved right by `dx` and down by `dy`; uncovered pixels are white.
ZentoImage shifted(const ZentoImage& image, int dx, int dy) {
    std::vector<std::uint8_t> rgba(image.rgba().size(), 255);
    int width = static_cast<int>(image.width());
    int height = static_cast<int>(image.height());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int sx = x - dx;
            int sy = y - dy;
            if (sx >= 0 && sy >= 0 && sx < width && sy < height) {
                std::copy_n(image.rgba().begin() + (sy * width + sx) * 4, 4, rgba.begin() + (y * width + x) * 4);
            }
        }
    }
    return ZentoImage(image.width(), image.height(), std::move(rgba));
}

ZentoImage brightened(const ZentoImage& image, int amount) {
    auto rgba = image.rgba();
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        if (i % 4 != 3) {
            rgba[i] = static_cast<std::uint8_t>(std::min(255, rgba[i] + amount));
        }
    }
    return ZentoImage(image.width(), image.height(), std::move(rgba));
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string word; stream >> word;) {
        result.push_back(word);
    }
    return result;
}

// An engine that fails the attempts it is told to, and records every attempt.
class ScriptedEngine : public ZentoTextRecognitionEngine {
public:
    explicit ScriptedEngine(int failures) : failures_(failures) {}

    ZentoOCRResult recognize(const ZentoImage&, const std::vector<std::string>& languages, Level level,
                             Device device) override {
        attempts.emplace_back(level, device);
        EXPECT_EQ(languages, (std::vector<std::string>{"de", "en"}));
        if (static_cast<int>(attempts.size()) <= failures_) {
            throw ZentoVisionError("Test", static_cast<int>(attempts.size()), "attempt failed");
        }
        ZentoOCRResult result;
        result.lines.push_back({"attempt " + std::to_string(attempts.size()), {}, 1});
        return result;
    }

    std::vector<std::pair<Level, Device>> attempts;

private:
    int failures_;
};

} // namespace

TEST(ZentoVisionServicesText, ReadsTwoLinesInReadingOrderWithNormalisedBoxes) {
    auto image = ZentoImage::loading(kVisionFixtures / "two-lines.png");
    for (bool accurate : {true, false}) {
        SCOPED_TRACE(accurate ? "accurate" : "fast");
        auto result = ZentoVisionServices::recognizeText(image, {"en-US"}, accurate);
        ASSERT_EQ(result.lines.size(), 2u) << result.fullText();
        EXPECT_EQ(words(result.lines[0].text), (std::vector<std::string>{"Hello", "quiet", "world"}));
        EXPECT_EQ(words(result.lines[1].text), (std::vector<std::string>{"Local", "servers", "run"}));
        auto fullText = result.fullText();
        EXPECT_EQ(std::count(fullText.begin(), fullText.end(), '\n'), 1);
        for (const auto& line : result.lines) {
            EXPECT_EQ(line.text.back() == '\n', false);
            EXPECT_GT(line.confidence, 0.0f);
            EXPECT_LE(line.confidence, 1.0f);
            const auto& box = line.boundingBox;
            EXPECT_GE(box.x, 0.0);
            EXPECT_GE(box.y, 0.0);
            EXPECT_GT(box.width, 0.0);
            EXPECT_GT(box.height, 0.0);
            EXPECT_LE(box.x + box.width, 1.0);
            EXPECT_LE(box.y + box.height, 1.0);
        }
        // Lower-left origin: the first line sits higher, so its y is larger.
        EXPECT_GT(result.lines[0].boundingBox.y, result.lines[1].boundingBox.y + result.lines[1].boundingBox.height);
        // The text starts 30 px from the left of 640.
        EXPECT_NEAR(result.lines[0].boundingBox.x, 30.0 / 640.0, 0.01);
    }
}

TEST(ZentoVisionServicesText, BoxesOfALargeImageReadAtTheFastLevelStayInItsProportions) {
    // The fixture on a 1,400 px wide canvas: the fast level reads a half-size copy.
    auto text = ZentoImage::loading(kVisionFixtures / "two-lines.png");
    const std::uint32_t width = 1400;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * text.height() * 4, 255);
    for (std::uint32_t y = 0; y < text.height(); ++y) {
        auto row = text.row(y);
        std::copy(row.begin(), row.end(), rgba.begin() + static_cast<std::ptrdiff_t>(y) * width * 4);
    }
    ZentoImage wide(width, text.height(), std::move(rgba));

    auto result = ZentoVisionServices::recognizeText(wide, {"en"}, false);
    ASSERT_EQ(result.lines.size(), 2u) << result.fullText();
    EXPECT_EQ(words(result.lines[1].text), (std::vector<std::string>{"Local", "servers", "run"}));
    EXPECT_NEAR(result.lines[0].boundingBox.x, 30.0 / width, 0.01);
    EXPECT_LT(result.lines[0].boundingBox.x + result.lines[0].boundingBox.width, 640.0 / width);
    // The first line's box covers the 40 px text around its baseline at 75 of 200 px.
    EXPECT_NEAR(result.lines[0].boundingBox.y, (200.0 - 85.0) / 200.0, 0.08);
}

TEST(ZentoVisionServicesText, BlankAndEmptyImagesGiveEmptyResults) {
    EXPECT_EQ(ZentoVisionServices::recognizeText(solid(300, 100, 255), {"en"}, true), ZentoOCRResult{});
    EXPECT_EQ(ZentoVisionServices::recognizeText(ZentoImage(), {"en"}, true), ZentoOCRResult{});
    EXPECT_EQ(ZentoOCRResult{}.fullText(), "");
}

TEST(ZentoVisionServicesText, LanguageCodesMapToInstalledDataOrFallBackToEnglish) {
    // Only English data is certain to be installed; codes that name no data,
    // or data that is missing, never reach the engine.
    EXPECT_EQ(zentokit::ZentoTesseractEngine::dataNames({"xx", "../../etc/passwd", "en", "en-GB"}),
              (std::vector<std::string>{"eng"}));
    EXPECT_EQ(zentokit::ZentoTesseractEngine::dataNames({}), (std::vector<std::string>{"eng"}));

    zentotest::TempDir data;
    zentotest::writeFile(data / "deu.traineddata", "");
    zentotest::writeFile(data / "chi_tra.traineddata", "");
    zentotest::ScopedEnvironment environment({{"TESSDATA_PREFIX", data.path().string()}});
    EXPECT_EQ(zentokit::ZentoTesseractEngine::dataNames({"zh-Hant", "fr", "de-DE", "de", "zh-TW"}),
              (std::vector<std::string>{"chi_tra", "deu"}));
    EXPECT_EQ(zentokit::ZentoTesseractEngine::dataNames({"zh-Hans", "en"}), (std::vector<std::string>{"eng"}));
}

TEST(ZentoVisionServicesText, RetriesOnTheCPUThenAtTheFastLevelAndPassesOnTheLastError) {
    using Level = ZentoTextRecognitionEngine::Level;
    using Device = ZentoTextRecognitionEngine::Device;
    auto image = solid(10, 10, 255);

    ScriptedEngine firstFails(1);
    auto result = ZentoVisionServices::recognizeText(image, {"de", "en"}, true, firstFails);
    EXPECT_EQ(result.fullText(), "attempt 2");
    EXPECT_EQ(firstFails.attempts, (std::vector<std::pair<Level, Device>>{{Level::accurate, Device::automatic},
                                                                          {Level::accurate, Device::cpu}}));

    ScriptedEngine allFail(3);
    try {
        ZentoVisionServices::recognizeText(image, {"de", "en"}, true, allFail);
        ADD_FAILURE() << "no error";
    } catch (const ZentoVisionError& error) {
        EXPECT_EQ(error.code(), 3); // the third attempt's error
    }
    EXPECT_EQ(allFail.attempts,
              (std::vector<std::pair<Level, Device>>{
                  {Level::accurate, Device::automatic}, {Level::accurate, Device::cpu}, {Level::fast, Device::cpu}}));

    ScriptedEngine firstSucceeds(0);
    EXPECT_EQ(ZentoVisionServices::recognizeText(image, {"de", "en"}, false, firstSucceeds).fullText(), "attempt 1");
    EXPECT_EQ(firstSucceeds.attempts, (std::vector<std::pair<Level, Device>>{{Level::fast, Device::automatic}}));
}

TEST(ZentoVisionServicesComparison, FeaturePrintsPlaceAlikeImagesNearer) {
    auto image = pattern(1);
    auto print = ZentoVisionServices::featurePrint(image);
    EXPECT_EQ(print.distance(print), 0.0);
    EXPECT_EQ(print.distance(ZentoVisionServices::featurePrint(image)), 0.0);

    double brighter = print.distance(ZentoVisionServices::featurePrint(brightened(image, 20)));
    double other = print.distance(ZentoVisionServices::featurePrint(pattern(2)));
    EXPECT_LT(brighter, other);
    EXPECT_LT(brighter, 0.2);

    // Images smaller than the sampling grid still give a descriptor.
    auto tiny = ZentoVisionServices::featurePrint(pattern(3, 5, 3));
    EXPECT_EQ(tiny.values().size(), 63u);
    // A flat image has no structure: the zero descriptor.
    auto flat = ZentoVisionServices::featurePrint(solid(40, 40, 90));
    EXPECT_TRUE(std::all_of(flat.values().begin(), flat.values().end(), [](double v) { return v == 0; }));
}

TEST(ZentoVisionServicesComparison, FeaturePrintOfAnImageWithoutPixelsFails) {
    for (const auto& image : {ZentoImage(), ZentoImage(0, 7, {}), ZentoImage(7, 0, {})}) {
        try {
            ZentoVisionServices::featurePrint(image);
            ADD_FAILURE() << "no error";
        } catch (const ZentoVisionError& error) {
            EXPECT_EQ(error.domain(), "ZentoVisionServices");
            EXPECT_EQ(error.code(), 1);
            EXPECT_STREQ(error.what(), "Could not compute image feature print.");
        }
    }
}

TEST(ZentoVisionServicesComparison, TranslationalOffsetMeasuresTheShiftOfTheSecondImage) {
    auto image = pattern(4);
    EXPECT_EQ(ZentoVisionServices::translationalOffset(image, image), (zentokit::ZentoVector{0, 0}));

    struct Case {
        int dx;
        int dy;
    };
    for (auto [dx, dy] : {Case{10, 4}, Case{-7, 12}, Case{0, -9}}) {
        SCOPED_TRACE(std::to_string(dx) + "," + std::to_string(dy));
        auto offset = ZentoVisionServices::translationalOffset(image, shifted(image, dx, dy));
        EXPECT_NEAR(offset.dx, dx, 1.0);
        EXPECT_NEAR(offset.dy, dy, 1.0);
        // Swapping the images turns the sign.
        auto back = ZentoVisionServices::translationalOffset(shifted(image, dx, dy), image);
        EXPECT_NEAR(back.dx, -dx, 1.0);
        EXPECT_NEAR(back.dy, -dy, 1.0);
    }

    // Large images are compared at a reduced size; the offset is still in
    // pixels of the original.
    auto large = pattern(5, 2200, 600);
    auto offset = ZentoVisionServices::translationalOffset(large, shifted(large, 40, 16));
    EXPECT_NEAR(offset.dx, 40, 4.0);
    EXPECT_NEAR(offset.dy, 16, 4.0);
}

TEST(ZentoVisionServicesComparison, ImagesWithoutStructureHaveNoOffset) {
    EXPECT_EQ(ZentoVisionServices::translationalOffset(solid(64, 64, 30), solid(64, 64, 200)),
              (zentokit::ZentoVector{0, 0}));
    EXPECT_EQ(ZentoVisionServices::translationalOffset(ZentoImage(), pattern(6)), (zentokit::ZentoVector{0, 0}));
}
