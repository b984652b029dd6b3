/*
 * Tests how a point size and a scale become a pixel count, how images are cached under keys made
 * of identity, pixels and mode, and how PNG data, launcher tiles and the emblem widget come out.
 * The cache is shared static state, so the fixture empties it before and after each test and the
 * counts start from zero. The cache cases request images and then check which keys remain; the PNG
 * and tile cases expect the cache to stay empty.
 */
#include <cmath>
#include <limits>
#include <set>
#include <thread>

#include <QPainter>

#include <gtest/gtest.h>

#include "ZentoKitUI/Support/UiTestSupport.hpp"
#include "ZentoKit/Design/ZentoAppEmblem.hpp"
#include "ZentoKit/Design/ZentoEmblemRenderer.hpp"
#include "ZentoKit/Design/ZentoProductPalette.hpp"

namespace zentokit {
namespace {

using A = ZentoAppIdentity;
using R = ZentoEmblemRenderer;

class ZentoEmblemRendererTests : public ::testing::Test {
protected:
    void SetUp() override { R::removeAllCachedImages(); }
    void TearDown() override { R::removeAllCachedImages(); }
};

QImage renderedWidget(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Without DrawWindowBackground the widget's background is not painted, so pixels that the
    // emblem leaves free stay transparent and their alpha can be tested.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST_F(ZentoEmblemRendererTests, PixelCountsFromPointSizeAndScale) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The limits apply in turn: 6 points at scale 1 become 10 points, hence 10 pixels, which the
    // floor raises to 16. 5 points at scale 2 become 10 and give 20, already above the floor.
    const struct {
        double points;
        double scale;
        std::int64_t pixels;
    } cases[] = {
        {5, 2, 20},      // points raised to 10
        {6, 1, 16},      // the 16-pixel floor
        {10.25, 2, 21},  // 20.5 rounded away from zero
        {20, 0.5, 20},   // scale below 1 counts as 1
        {20, 4, 60},     // and above 3 as 3
        {20, nan, 60},   // as does no number
        {nan, 2, 20},    // a size that is no number counts as 10
        {32, 2.5, 80},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(R::pixelCount(c.points, c.scale), c.pixels) << c.points << " @ " << c.scale;
    }
    // Infinity gives no count, unlike NaN, which falls back to a usable value. 1e300 is finite but
    // far outside the range of a 64-bit integer.
    EXPECT_EQ(R::pixelCount(std::numeric_limits<double>::infinity(), 2), std::nullopt);
    EXPECT_EQ(R::pixelCount(1e300, 1), std::nullopt);
}

TEST_F(ZentoEmblemRendererTests, ImagesAreKeyedByPixelsAndMode) {
    const auto small = R::image(A::zentoQuarn, 6, 1, false);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->bitmap->size(), QSize(16, 16));
    // The point size is the raised 10, not the 6 asked for, while the bitmap and the key go by the
    // 16 pixels.
    EXPECT_EQ(small->pointSize, 10);
    EXPECT_FALSE(small->isTemplate);
    EXPECT_TRUE(R::isCached("zentoquarn_16_glass"));

    const auto first = R::image(A::zentoMerlo, 24, 2, false);
    const auto again = R::image(A::zentoMerlo, 24, 2, false);
    const auto mask = R::image(A::zentoMerlo, 24, 2, true);
    ASSERT_TRUE(first && again && mask);
    // Compares pointers: the second request returns the very same bitmap, while the template has
    // one of its own although the pixels are equal.
    EXPECT_EQ(first->bitmap, again->bitmap);
    EXPECT_NE(first->bitmap, mask->bitmap);
    EXPECT_TRUE(mask->isTemplate);
    EXPECT_TRUE(R::isCached("zentomerlo_48_glass"));
    EXPECT_TRUE(R::isCached("zentomerlo_48_tpl"));
    EXPECT_EQ(R::cachedImageCount(), 3u);
    // Both modes are drawn with the same white glass.
    EXPECT_TRUE(*first->bitmap == *mask->bitmap);
}

TEST_F(ZentoEmblemRendererTests, ABitmapSharedBetweenPointSizesKeepsEachRequestsSize) {
    const auto twenty = R::image(A::zentoLenza, 20, 1, false);
    const auto ten = R::image(A::zentoLenza, 10, 2, false);
    ASSERT_TRUE(twenty && ten);
    // 20 * 1 and 10 * 2 both come to 20 pixels, so they share one key and one bitmap. The point
    // size belongs to the returned image, giving ratios of 20 / 20 = 1 and 20 / 10 = 2.
    EXPECT_EQ(twenty->bitmap, ten->bitmap);
    EXPECT_EQ(twenty->pointSize, 20);
    EXPECT_EQ(twenty->devicePixelRatio(), 1);
    EXPECT_EQ(ten->pointSize, 10);
    EXPECT_EQ(ten->devicePixelRatio(), 2);
}

TEST_F(ZentoEmblemRendererTests, SizesThatCannotBeRenderedGiveNoImageAndCacheNothing) {
    // An image cached beforehand shows that a refused size neither adds an entry nor drops the
    // existing one.
    R::image(A::zentoQuarn, 12, 1, false);
    ASSERT_EQ(R::cachedImageCount(), 1u);
    EXPECT_FALSE(R::image(A::zentoQuarn, std::numeric_limits<double>::infinity(), 2, false));
    EXPECT_FALSE(R::image(A::zentoQuarn, 1e300, 2, false));
    // Finite, but far beyond any bitmap worth making.
    EXPECT_FALSE(R::image(A::zentoQuarn, 1e6, 1, false));
    EXPECT_EQ(R::cachedImageCount(), 1u);
}

TEST_F(ZentoEmblemRendererTests, TheOldestOfMoreThanTwoHundredFiftySixKeysLeaves) {
    std::vector<std::string> keys;
    // Walks the identities at 16 points, then 17 and so on, until there is one key more than the
    // capacity. Starting at 16 avoids the pixel floor, so at scale 1 the point size equals the
    // pixel count in the key.
    for (std::int64_t pixels = 16; keys.size() < R::cacheCapacity + 1; ++pixels) {
        for (A app : allZentoAppIdentities()) {
            if (keys.size() == R::cacheCapacity + 1) {
                break;
            }
            ASSERT_TRUE(R::image(app, static_cast<double>(pixels), 1, false));
            keys.push_back(R::cacheKey(app, pixels, false));
            // A cache that is exactly full has dropped nothing yet. Looking up the oldest key here
            // does not save it: the next image still pushes it out.
            if (keys.size() == R::cacheCapacity) {
                EXPECT_EQ(R::cachedImageCount(), R::cacheCapacity);
                EXPECT_TRUE(R::isCached(keys.front()));
            }
        }
    }
    EXPECT_EQ(R::cachedImageCount(), R::cacheCapacity);
    EXPECT_FALSE(R::isCached(keys[0]));
    EXPECT_TRUE(R::isCached(keys[1]));
    EXPECT_TRUE(R::isCached(keys.back()));
}

TEST_F(ZentoEmblemRendererTests, ThreadsShareTheCache) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so that each one writes to its own element and the vector
    // does not grow meanwhile.
    std::vector<std::shared_ptr<const QImage>> seen(4);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = R::image(A::zentoZirna, 32, 2, false)->bitmap; });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(R::cachedImageCount(), 1u);
    EXPECT_EQ(R::image(A::zentoZirna, 32, 2, false)->bitmap->size(), QSize(64, 64));
}

TEST_F(ZentoEmblemRendererTests, PngDataIsTheEmblemAloneOnTransparency) {
    for (std::int64_t side : {0, -5, 16385}) {
        EXPECT_FALSE(R::pngData(A::zentoQuarn, side)) << side;
    }
    const auto png = R::pngData(A::zentoQuarn, 128);
    ASSERT_TRUE(png);
    const QImage decoded =
        QImage::fromData(reinterpret_cast<const uchar*>(png->data()), static_cast<int>(png->size()), "PNG")
            .convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(decoded.size(), QSize(128, 128));
    for (QPoint corner : {QPoint(0, 0), QPoint(127, 0), QPoint(0, 127), QPoint(127, 127)}) {
        EXPECT_EQ(qAlpha(decoded.pixel(corner)), 0);
    }
    long inked = 0;
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            const QRgb pixel = decoded.pixel(x, y);
            // Faint edge pixels are left out: in premultiplied colour one step at alpha 64 is
            // about 4 of 255 once converted back, and lower alphas are coarser still.
            if (qAlpha(pixel) >= 64) {
                ++inked;
                ASSERT_GE(std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)}), 250) << x << ", " << y;
            }
        }
    }
    EXPECT_GT(inked, 128 * 128 / 5);
    EXPECT_EQ(R::cachedImageCount(), 0u);
}

TEST_F(ZentoEmblemRendererTests, ALauncherTileHoldsTheWholeGlyphOnThePalettesGround) {
    for (std::int64_t side : {15, 16385}) {
        EXPECT_FALSE(R::tilePngData(A::zentoQuarn, ZentoProductPalette::deepEmerald, side)) << side;
    }
    const int side = 256;
    const auto png = R::tilePngData(A::zentoQuarn, ZentoProductPalette::deepEmerald, side);
    ASSERT_TRUE(png);
    const QImage tile =
        QImage::fromData(reinterpret_cast<const uchar*>(png->data()), static_cast<int>(png->size()), "PNG")
            .convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(tile.size(), QSize(side, side));
    EXPECT_EQ(qAlpha(tile.pixel(0, 0)), 0) << "a rounded tile: the corners stay clear";
    // The ground under the glyph is opaque and dark: the white glyph shows on a light menu too.
    const QRgb ground = tile.pixel(side / 2, side - side / 8);
    EXPECT_EQ(qAlpha(ground), 255);
    EXPECT_LT(qGray(ground), 90);

    // The glyph's ink, row by row: the top arc is there and nothing of the
    // glyph reaches the tile's edge (a cut glyph would run into it).
    int top = side;
    // Starting values outside the rows, so the first ink pixel replaces both. With no ink, bottom
    // stays -1 and the assertion after the loop stops the test.
    int bottom = -1;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            if (qAlpha(tile.pixel(x, y)) == 255 && qGray(tile.pixel(x, y)) > 140) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    ASSERT_GE(bottom, 0);
    // At 256 the ink must lie between rows 32 and 224 and span more than 85 rows. In a plain
    // bitmap of this emblem the outer arc runs over the top edge, which a tile must not show.
    EXPECT_GT(top, side / 8);
    EXPECT_LT(bottom, side - side / 8);
    EXPECT_GT(bottom - top, side / 3) << "arcs and server units together, at a size that reads";
    EXPECT_EQ(R::cachedImageCount(), 0u);
}

TEST_F(ZentoEmblemRendererTests, TheEmblemViewShowsOrTintsTheImageInItsSquare) {
    ZentoAppEmblem glass(A::zentoNelvo, 40, false);
    EXPECT_EQ(glass.size(), QSize(40, 40));
    ZentoAppEmblem mask(A::zentoNelvo, 40, true);
    QPalette palette = mask.palette();
    // The template widget takes its tint from WindowText. With pure red, the blue channel tells
    // the tint from white ink.
    palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
    mask.setPalette(palette);

    // The tall tile on the left is primary ink: white, or the tint.
    const QImage shown = renderedWidget(glass).convertToFormat(QImage::Format_ARGB32);
    const QImage tinted = renderedWidget(mask).convertToFormat(QImage::Format_ARGB32);
    const QPoint tile(13, 20);
    EXPECT_GE(qAlpha(shown.pixel(tile)), 240);
    EXPECT_GE(qBlue(shown.pixel(tile)), 240);
    EXPECT_GE(qAlpha(tinted.pixel(tile)), 240);
    EXPECT_GE(qRed(tinted.pixel(tile)), 240);
    EXPECT_LE(qBlue(tinted.pixel(tile)), 10);
    EXPECT_EQ(qAlpha(shown.pixel(1, 1)), 0);

    // The widget is not raised to 10 points as an image is: 0 gives an empty widget, and 28.5
    // becomes 29.
    ZentoAppEmblem none(A::zentoNelvo, 0, false);
    EXPECT_EQ(none.size(), QSize(0, 0));
    ZentoAppEmblem odd(A::zentoNelvo, 28.5, false);
    EXPECT_EQ(odd.size(), QSize(29, 29));
}

} // namespace
} // namespace zentokit
