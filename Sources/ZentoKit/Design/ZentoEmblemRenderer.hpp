#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QImage>

#include "Platform/Bytes.hpp"
#include "ZentoKit/Design/ZentoEmblemCanvas.hpp"
#include "ZentoKit/Design/ZentoEmblemTone.hpp"
#include "ZentoKit/Design/ZentoProductPalette.hpp"
#include "ZentoKit/Utilities/ZentoAppIdentity.hpp"

namespace zentokit {

// A rendered emblem: the shared, cached bitmap and the point size this
// request asked for (the same bitmap serves every point size that rounds to
// its pixel count, so the size in points travels beside it, not inside it).
struct ZentoEmblemImage {
    std::shared_ptr<const QImage> bitmap;
    double pointSize = 0;
    // A mask that takes the tint of its surroundings when shown.
    bool isTemplate = false;

    // Device pixels per point, for showing the bitmap at `pointSize`.
    double devicePixelRatio() const { return pointSize > 0 ? bitmap->width() / pointSize : 1; }
};

// Draws application emblems and turns them into bitmaps: every emblem in a
// 100 x 100 design space (y downwards), 60 units spanning 88 % of the image.
// Bitmaps are cached per application, pixel count and mode; rendering uses
// QImage only, so any thread may ask.
class ZentoEmblemRenderer {
public:
    static constexpr std::size_t cacheCapacity = 256;
    // The largest side rendered: a stray size cannot take the machine's memory.
    static constexpr std::int64_t maximumPixelSide = 16384;

    // Draws the emblem in design units onto the canvas (its transform set up
    // by the caller); answers whether a drawing was made.
    static bool drawFlatEmblem(ZentoAppIdentity app, ZentoEmblemCanvas& canvas, const ZentoEmblemTone& tone);

    // The white-glass emblem at `pointSize` points (at least 10) and `scale`
    // device pixels per point (1 to 3), at least 16 pixels wide; cached. None
    // when the size is not finite or too large to render.
    static std::optional<ZentoEmblemImage> image(ZentoAppIdentity app, double pointSize, double scale,
                                                 bool asTemplate);

    // The emblem at exactly pixelSize x pixelSize pixels as PNG; not cached.
    // None for a side below 1 or above `maximumPixelSide`.
    static std::optional<platform::Bytes> pngData(ZentoAppIdentity app, std::int64_t pixelSize);

    // A fresh transparent bitmap of pixels x pixels with the white-glass
    // emblem drawn on it; none when that side cannot be rendered.
    static std::optional<QImage> renderBitmap(ZentoAppIdentity app, std::int64_t pixels);

    // The emblem on its tinted tile, as an application grid or a launcher
    // shows it: a rounded square on the palette's ground, lit by its accent,
    // with the whole white-glass glyph inside (scaled from the ink it draws,
    // so no part of it meets the tile's edge). Not cached; none for a side
    // below 16 or above `maximumPixelSide`.
    static std::optional<QImage> renderTile(ZentoAppIdentity app, ZentoProductPalette palette, std::int64_t pixels);
    static std::optional<platform::Bytes> tilePngData(ZentoAppIdentity app, ZentoProductPalette palette,
                                                      std::int64_t pixelSize);

    // The pixel count `image` renders for a request; none when not finite.
    static std::optional<std::int64_t> pixelCount(double pointSize, double scale);
    // "<raw value>_<pixels>_tpl" or "..._glass".
    static std::string cacheKey(ZentoAppIdentity app, std::int64_t pixels, bool asTemplate);

    // The cache as it stands, for tests and diagnostics.
    static std::size_t cachedImageCount();
    static bool isCached(const std::string& key);
    static void removeAllCachedImages();
};

} // namespace zentokit
