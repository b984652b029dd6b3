/*
 * Turns an application's emblem into a bitmap, a tile with a coloured ground, or PNG bytes. Every
 * route goes through drawFlatEmblem, which hands the application to the artwork group that draws
 * it. The image call works out a pixel size, looks in a shared cache and renders on a miss; the
 * PNG and tile calls render afresh each time. Sizes out of range and failed images come back as an
 * empty optional.
 */
#include "ZentoKit/Design/ZentoEmblemRenderer.hpp"

#include <cmath>
#include <limits>
#include <list>
#include <mutex>
#include <unordered_map>

#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include "ZentoKit/Design/ZentoEmblemArtworkMedia.hpp"
#include "ZentoKit/Design/ZentoEmblemArtworkProductivity.hpp"
#include "ZentoKit/Design/ZentoEmblemArtworkSystemNet.hpp"
#include "ZentoKit/Design/ZentoEmblemPath.hpp"
#include "ZentoKit/Design/ZentoFlatDraw.hpp"
#include "ZentoKit/Design/ZentoGlassShape.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"

namespace zentokit {

namespace {

using A = ZentoAppIdentity;

constexpr double kMinimumPoints = 10;
constexpr std::int64_t kMinimumPixels = 16;
constexpr double kMaximumScale = 3;
// 60 design units span this share of the image side.
constexpr double kDesignSpanShare = 0.88;
// With the share above, 60 / 0.88 = 68.2 units fit the image side, so a bitmap shows about 15.9 to
// 84.1 on both axes.
constexpr double kDesignSpan = 60;

// The screen recorder: a monitor with a play symbol and a recording dot.
void drawZentoKanvi(ZentoEmblemCanvas& canvas, const ZentoEmblemTone& tone) {
    // The frame comes first, so the symbol and the dot lie on top of it.
    ZentoFlatDraw::displayFrame(canvas, tone);
    canvas.fill(ZentoEmblemPath::polygon({{44, 36.5}, {60, 44.5}, {44, 52.5}}), tone.primary());
    canvas.fill(ZentoEmblemPath::discAt(27.8, 30.3, 6.4), tone.accent());
}

// A least-recently-used map from key to bitmap, behind one lock.
class EmblemCache {
public:
    // A hit also moves the entry to the front, so reading changes the eviction order and needs the
    // lock too. The shared pointer keeps a bitmap alive for its holder after the entry is evicted.
    std::shared_ptr<const QImage> find(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto found = index_.find(key);
        if (found == index_.end()) {
            return nullptr;
        }
        // Splicing relinks the node without copying it, so the iterator held in the index stays
        // valid.
        entries_.splice(entries_.begin(), entries_, found->second);
        return found->second->second;
    }

    // The later of two stores under one key wins.
    void store(const std::string& key, std::shared_ptr<const QImage> bitmap) {
        std::lock_guard lock(mutex_);
        if (auto found = index_.find(key); found != index_.end()) {
            found->second->second = std::move(bitmap);
            entries_.splice(entries_.begin(), entries_, found->second);
            return;
        }
        entries_.emplace_front(key, std::move(bitmap));
        index_.emplace(key, entries_.begin());
        // At most one entry is added per call, so removing one is enough to get back to the
        // capacity.
        if (entries_.size() > ZentoEmblemRenderer::cacheCapacity) {
            // The index entry goes first, because its key is read from the list node that the next
            // line destroys.
            index_.erase(entries_.back().first);
            entries_.pop_back();
        }
    }

    std::size_t count() {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

    bool contains(const std::string& key) {
        std::lock_guard lock(mutex_);
        // Unlike find, this leaves the order of use unchanged.
        return index_.count(key) != 0;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        index_.clear();
        entries_.clear();
    }

private:
    using Entry = std::pair<std::string, std::shared_ptr<const QImage>>;
    std::mutex mutex_;
    // The most recently used entry is at the front; the back is evicted first.
    std::list<Entry> entries_;
    // Points into the list, so both containers must hold the same keys and change under the same
    // lock.
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

EmblemCache& cache() {
    // Created on first use; the language makes that initialisation thread-safe.
    static EmblemCache shared;
    return shared;
}

// The tile of an application grid: inset from the image edge, its corner
// radius and the share of its side the glyph's longer side takes.
constexpr double kTileInset = 0.06;
constexpr double kTileCornerShare = 0.225;
constexpr double kTileGlyphShare = 0.62;

std::optional<platform::Bytes> encodePng(const QImage& image) {
    QByteArray encoded;
    QBuffer buffer(&encoded);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        return std::nullopt;
    }
    return platform::Bytes(encoded.begin(), encoded.end());
}

// The smallest rectangle holding every pixel the drawing inked.
QRect inkBounds(const QImage& image) {
    // The limits start inverted, so the first inked pixel sets all four, and right stays -1 if
    // there is none.
    int left = image.width();
    int right = -1;
    int top = image.height();
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) > 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // This QRect constructor takes both corners as inside: columns 3 to 7 give a width of 5.
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// A point size that is no number counts as the minimum.
double effectivePoints(double pointSize) {
    return std::isnan(pointSize) ? kMinimumPoints : std::max(pointSize, kMinimumPoints);
}

} // namespace

// Answers whether an emblem was drawn. The groups are tried in order of position, with the middle
// range checked here because one of its emblems is drawn in this file.
bool ZentoEmblemRenderer::drawFlatEmblem(ZentoAppIdentity app, ZentoEmblemCanvas& canvas,
                                         const ZentoEmblemTone& tone) {
    if (ZentoEmblemArtworkProductivity::draw(app, canvas, tone)) {
        return true;
    }
    const std::size_t at = position(app);
    if (at >= position(A::zentoIpsel) && at <= position(A::zentoJarno)) {
        if (app == A::zentoKanvi) {
            drawZentoKanvi(canvas, tone);
        } else {
            ZentoEmblemArtworkMedia::draw(app, canvas, tone);
        }
        return true;
    }
    return ZentoEmblemArtworkSystemNet::draw(app, canvas, tone);
}

std::optional<QImage> ZentoEmblemRenderer::renderBitmap(ZentoAppIdentity app, std::int64_t pixels) {
    if (pixels < 1 || pixels > maximumPixelSide) {
        return std::nullopt;
    }
    const int side = static_cast<int>(pixels);
    // The fresh transparent image is the transparency layer: cut-outs erase
    // only the emblem's own ink.
    QImage bitmap(side, side, QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull()) {
        return std::nullopt;
    }
    bitmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the bitmap it draws on is returned.
        QPainter painter(&bitmap);
        if (!painter.isActive()) {
            return std::nullopt;
        }
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // Pixels per design unit: a side of 64 gives 64 * 0.88 / 60, about 0.94.
        const double k = side * kDesignSpanShare / kDesignSpan;
        // Applied to a point in reverse order: (50, 50) moves to the origin, is scaled, and lands
        // in the middle of the image.
        painter.translate(side / 2.0, side / 2.0);
        painter.scale(k, k);
        painter.translate(-50, -50);
        ZentoPainterEmblemCanvas canvas(painter);
        drawFlatEmblem(app, canvas, ZentoEmblemTone::whiteGlass());
    }
    return bitmap;
}

std::optional<std::int64_t> ZentoEmblemRenderer::pixelCount(double pointSize, double scale) {
    const double points = effectivePoints(pointSize);
    // A scale that is no number, or is 3 or more, keeps the maximum; below 1 it becomes 1.
    double factor = kMaximumScale;
    if (!std::isnan(scale) && scale < 1) {
        factor = 1;
    } else if (!std::isnan(scale) && scale < kMaximumScale) {
        factor = scale;
    }
    const double rounded = std::round(points * factor);
    // 2^63 is the first value a signed 64-bit integer cannot hold.
    if (!std::isfinite(rounded) || rounded >= 9223372036854775808.0) {
        return std::nullopt;
    }
    // 18 points at scale 2 give 36 pixels; 10 points at scale 1 give 10, raised to 16.
    return std::max(static_cast<std::int64_t>(rounded), kMinimumPixels);
}

std::string ZentoEmblemRenderer::cacheKey(ZentoAppIdentity app, std::int64_t pixels, bool asTemplate) {
    // The template flag is part of the key although rendering does not depend on it, so the two
    // kinds take separate entries.
    return std::string(rawValue(app)) + "_" + std::to_string(pixels) + "_" + (asTemplate ? "tpl" : "glass");
}

std::optional<ZentoEmblemImage> ZentoEmblemRenderer::image(ZentoAppIdentity app, double pointSize, double scale,
                                                           bool asTemplate) {
    const auto pixels = pixelCount(pointSize, scale);
    if (!pixels) {
        return std::nullopt;
    }
    const double points = effectivePoints(pointSize);
    const std::string key = cacheKey(app, *pixels, asTemplate);
    if (auto cached = cache().find(key)) {
        // The point size is not in the key: requests of different sizes can share a bitmap, and
        // each result carries its own points.
        return ZentoEmblemImage{std::move(cached), points, asTemplate};
    }
    // Rendered outside the lock: two threads missing the same key both
    // render, and the later store wins.
    auto rendered = renderBitmap(app, *pixels);
    if (!rendered) {
        return std::nullopt;
    }
    auto bitmap = std::make_shared<const QImage>(std::move(*rendered));
    cache().store(key, bitmap);
    return ZentoEmblemImage{std::move(bitmap), points, asTemplate};
}

std::optional<platform::Bytes> ZentoEmblemRenderer::pngData(ZentoAppIdentity app, std::int64_t pixelSize) {
    const auto bitmap = renderBitmap(app, pixelSize);
    return bitmap ? encodePng(*bitmap) : std::nullopt;
}

std::optional<QImage> ZentoEmblemRenderer::renderTile(ZentoAppIdentity app, ZentoProductPalette palette,
                                                      std::int64_t pixels) {
    if (pixels < kMinimumPixels || pixels > maximumPixelSide) {
        return std::nullopt;
    }
    const int side = static_cast<int>(pixels);
    // The glyph with the whole design square in view, then cut to its ink.
    const int glyphSide = std::max(side * 2, 256);
    // The glyph gets its own image so that its cut-outs do not erase the tile's ground.
    QImage glyph(glyphSide, glyphSide, QImage::Format_ARGB32_Premultiplied);
    QImage tile(side, side, QImage::Format_ARGB32_Premultiplied);
    if (glyph.isNull() || tile.isNull()) {
        return std::nullopt;
    }
    glyph.fill(Qt::transparent);
    {
        QPainter painter(&glyph);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // Shows the full 0 to 100 design square, so ink that renderBitmap crops at the edge is
        // kept here.
        painter.scale(glyphSide / 100.0, glyphSide / 100.0);
        ZentoPainterEmblemCanvas canvas(painter);
        drawFlatEmblem(app, canvas, ZentoEmblemTone::whiteGlass());
    }
    const QRect ink = inkBounds(glyph);

    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // For a side of 100 this leaves a square of 88, a corner radius of 19.8 and a glyph whose
    // longer side is about 54.6.
    const QRectF shape = QRectF(0, 0, side, side).adjusted(side * kTileInset, side * kTileInset,
                                                           -side * kTileInset, -side * kTileInset);
    const double radius = shape.width() * kTileCornerShare;
    const ZentoGroundStops stops = groundStops(palette);
    QLinearGradient ground(shape.topLeft(), shape.bottomRight());
    ground.setColorAt(0, toQColor(stops.topLeft));
    ground.setColorAt(0.5, toQColor(stops.middle));
    ground.setColorAt(1, toQColor(stops.bottomRight));
    painter.fillPath(ZentoGlassShape::roundedRect(shape, radius), ground);
    // The tint: the accent's glow from the top-leading corner.
    QColor glow = toQColor(accentColor(palette));
    QRadialGradient tint(shape.topLeft() + QPointF(shape.width() * 0.3, shape.height() * 0.2), shape.width() * 0.9);
    glow.setAlphaF(0.38f);
    tint.setColorAt(0, glow);
    // Fades to the same colour at zero alpha, so the hue stays constant across the gradient.
    glow.setAlphaF(0);
    tint.setColorAt(1, glow);
    painter.fillPath(ZentoGlassShape::roundedRect(shape, radius), tint);
    ZentoGlassShape::innerBorder(painter, shape, radius, toQColor(ZentoGlassTokens::borderStrong()));
    // A drawing without ink has an empty rectangle, and the division below would be by zero.
    if (!ink.isEmpty()) {
        // Dividing by the longer side keeps the proportions and fits wide and tall glyphs alike.
        const double scale = shape.width() * kTileGlyphShare / std::max(ink.width(), ink.height());
        const QSizeF drawn(ink.width() * scale, ink.height() * scale);
        const QRectF target(shape.center().x() - drawn.width() / 2, shape.center().y() - drawn.height() / 2,
                            drawn.width(), drawn.height());
        painter.drawImage(target, glyph, ink);
    }
    // This painter is still in scope at the return, so it is ended before the image is handed out.
    painter.end();
    return tile;
}

std::optional<platform::Bytes> ZentoEmblemRenderer::tilePngData(ZentoAppIdentity app, ZentoProductPalette palette,
                                                                std::int64_t pixelSize) {
    const auto tile = renderTile(app, palette, pixelSize);
    return tile ? encodePng(*tile) : std::nullopt;
}

std::size_t ZentoEmblemRenderer::cachedImageCount() { return cache().count(); }

bool ZentoEmblemRenderer::isCached(const std::string& key) { return cache().contains(key); }

void ZentoEmblemRenderer::removeAllCachedImages() { cache().clear(); }

} // namespace zentokit
