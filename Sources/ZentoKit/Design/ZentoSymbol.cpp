/*
 * Turns named SVG drawings from the program's resources into one-colour symbols, drawn either
 * through the static paint call or by a small square widget that uses the same call. Painting and
 * the existence check share one cache of parsed renderers, so a drawing is read at its first use
 * and kept until the program ends.
 */
#include "ZentoKit/Design/ZentoSymbol.hpp"

#include <cmath>
#include <map>
#include <memory>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace zentokit {

namespace {

QString resourcePath(const QString& name) { return QStringLiteral(":/zentokit/symbols/") + name + QStringLiteral(".svg"); }

// Renderers are parsed once per name and used on the GUI thread only.
QSvgRenderer* renderer(const QString& name) {
    static std::map<QString, std::unique_ptr<QSvgRenderer>> cache;
    auto found = cache.find(name);
    if (found == cache.end()) {
        std::unique_ptr<QSvgRenderer> loaded;
        if (!name.isEmpty() && QFile::exists(resourcePath(name))) {
            loaded = std::make_unique<QSvgRenderer>(resourcePath(name));
            if (!loaded->isValid()) {
                loaded.reset();
            }
        }
        // A name that is empty, missing or fails to parse is stored too, as a null pointer, so
        // asking again costs one map lookup and no resource access. A failed name therefore stays
        // unknown for the rest of the run.
        found = cache.emplace(name, std::move(loaded)).first;
    }
    return found->second.get();
}

} // namespace

ZentoSymbol::ZentoSymbol(QString name, QColor colour, double points, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), colour_(colour), points_(points) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ZentoSymbol::setSymbolName(const QString& name) {
    name_ = name;
    update();
}

void ZentoSymbol::setColour(const QColor& colour) {
    colour_ = colour;
    update();
}

QSize ZentoSymbol::sizeHint() const {
    const int side = static_cast<int>(std::ceil(points_));
    return {side, side};
}

bool ZentoSymbol::exists(const QString& name) { return renderer(name) != nullptr; }

void ZentoSymbol::paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& colour) {
    QSvgRenderer* svg = renderer(name);
    if (svg == nullptr || rect.isEmpty()) {
        return;
    }
    // Rendered into a mask of its own, then tinted, so the drawing's colours
    // never show through.
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The image is sized in device pixels while the painting below stays in logical units: a 14 x
    // 14 rect at ratio 2 gets a 28 x 28 image that still covers 14 x 14. Without the ratio set on
    // it, it would be drawn at twice the size.
    QImage mask((rect.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    mask.setDevicePixelRatio(ratio);
    mask.fill(Qt::transparent);
    {
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing, true);
        svg->render(&maskPainter, QRectF(QPointF(0, 0), rect.size()));
        // SourceIn keeps the fill only where the drawing left alpha, so antialiased edges stay
        // soft.
        maskPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        maskPainter.fillRect(QRectF(QPointF(0, 0), rect.size()), colour);
    }
    painter.drawImage(rect.topLeft(), mask);
}

void ZentoSymbol::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double side = std::min(width(), height());
    // The largest centred square, so the symbol is never stretched: a 20 x 14 widget gives side 14
    // at x 3, y 0.
    const QRectF box((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    paint(painter, box, name_, colour_);
}

} // namespace zentokit
