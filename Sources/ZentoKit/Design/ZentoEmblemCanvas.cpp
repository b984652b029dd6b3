/*
 * Puts emblem shapes onto a QPainter. Each fill or stroke saves the painter, sets blend mode and
 * ink from the paint, draws and restores, while the frame calls go straight to the painter.
 */
#include "ZentoKit/Design/ZentoEmblemCanvas.hpp"

#include <numbers>

#include <QPainter>

namespace zentokit {

namespace {

// Sets the blend mode for the paint and answers the ink to use.
QColor applyPaint(QPainter& painter, const ZentoFlatPaint& paint) {
    if (paint.isCutout()) {
        // Here the source's alpha alone counts: strength 0.5 halves the ink already present, and
        // black adds no colour.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        return QColor::fromRgbF(0, 0, 0, static_cast<float>(paint.strength()));
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    return paint.colour();
}

} // namespace

void ZentoPainterEmblemCanvas::fill(const QPainterPath& path, const ZentoFlatPaint& paint) {
    painter_.save();
    const QColor ink = applyPaint(painter_, paint);
    // The fill rule belongs to the path, so it is set on a copy.
    QPainterPath shape = path;
    shape.setFillRule(Qt::WindingFill);
    painter_.fillPath(shape, ink);
    painter_.restore();
}

void ZentoPainterEmblemCanvas::stroke(const QPainterPath& path, const ZentoFlatPaint& paint, double lineWidth) {
    painter_.save();
    const QColor ink = applyPaint(painter_, paint);
    QPen pen(ink, lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // A non-cosmetic pen scales its width with the painter's transform, like the shapes.
    pen.setCosmetic(false);
    painter_.strokePath(path, pen);
    painter_.restore();
}

void ZentoPainterEmblemCanvas::save() { painter_.save(); }

void ZentoPainterEmblemCanvas::restore() { painter_.restore(); }

void ZentoPainterEmblemCanvas::translate(double dx, double dy) { painter_.translate(dx, dy); }

void ZentoPainterEmblemCanvas::rotate(double radians) { painter_.rotate(radians * 180.0 / std::numbers::pi); }

} // namespace zentokit
