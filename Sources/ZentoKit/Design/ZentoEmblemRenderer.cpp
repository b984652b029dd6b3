#include "ZentoKit/Design/ZentoEmblemRenderer.hpp"

#include <cmath>
#include <limits>
#include <list>
#include <mutex>
#include <unordered_map>

#include <QBuffer>
#include <QPainter>

#include "ZentoKit/Design/ZentoEmblemArtworkMedia.hpp"
#include "ZentoKit/Design/ZentoEmblemArtworkProductivity.hpp"
#include "ZentoKit/Design/ZentoEmblemArtworkSystemNet.hpp"
#include "ZentoKit/Design/ZentoEmblemPath.hpp"
#include "ZentoKit/Design/ZentoFlatDraw.hpp"

namespace zentokit {

namespace {

using A = ZentoAppIdentity;

constexpr double kMinimumPoints = 10;
constexpr std::int64_t kMinimumPixels = 16;
constexpr double kMaximumScale = 3;
// 60 design units span this share of the image side.
constexpr double kDesignSpanShare = 0.88;
constexpr double kDesignSpan = 60;

// The screen recorder: a monitor with a play symbol and a recording dot.
void drawZentoKanvi(ZentoEmblemCanvas& canvas, const ZentoEmblemTone& tone) {
    ZentoFlatDraw::displayFrame(canvas, tone);
    canvas.fill(ZentoEmblemPath::polygon({{44, 36.5}, {60, 44.5}, {44, 52.5}}), tone.primary());
    canvas.fill(ZentoEmblemPath::discAt(27.8, 30.3, 6.4), tone.accent());
}

// A least-recently-used map from key to bitmap, behind one lock.
class EmblemCache {
public:
    std::shared_ptr<const QImage> find(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto found = index_.find(key);
        if (found == index_.end()) {
            return nullptr;
        }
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
        if (entries_.size() > ZentoEmblemRenderer::cacheCapacity) {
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
    std::list<Entry> entries_;
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

EmblemCache& cache() {
    static EmblemCache shared;
    return shared;
}

// A point size that is no number counts as the minimum.
double effectivePoints(double pointSize) {
    return std::isnan(pointSize) ? kMinimumPoints : std::max(pointSize, kMinimumPoints);
}

} // namespace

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
        QPainter painter(&bitmap);
        if (!painter.isActive()) {
            return std::nullopt;
        }
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        const double k = side * kDesignSpanShare / kDesignSpan;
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
    return std::max(static_cast<std::int64_t>(rounded), kMinimumPixels);
}

std::string ZentoEmblemRenderer::cacheKey(ZentoAppIdentity app, std::int64_t pixels, bool asTemplate) {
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
    if (!bitmap) {
        return std::nullopt;
    }
    QByteArray encoded;
    QBuffer buffer(&encoded);
    if (!buffer.open(QIODevice::WriteOnly) || !bitmap->save(&buffer, "PNG")) {
        return std::nullopt;
    }
    return platform::Bytes(encoded.begin(), encoded.end());
}

std::size_t ZentoEmblemRenderer::cachedImageCount() { return cache().count(); }

bool ZentoEmblemRenderer::isCached(const std::string& key) { return cache().contains(key); }

void ZentoEmblemRenderer::removeAllCachedImages() { cache().clear(); }

} // namespace zentokit
