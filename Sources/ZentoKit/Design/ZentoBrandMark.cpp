/*
 * Paints a square mark that is either one application's emblem or the suite's own vector mark.
 * Each paint picks the identity from the style, and when there is none the three-piece mark is
 * drawn instead. The vector drawing is static and works from the painter's origin, so it can fill
 * a canvas on any painter.
 */
#include "ZentoKit/Design/ZentoBrandMark.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "ZentoKit/Design/ZentoAppEmblem.hpp"
#include "ZentoKit/Design/ZentoBrandMarkGeometry.hpp"

namespace zentokit {

ZentoBrandMark::ZentoBrandMark(double size, ZentoBrandMarkStyle style, QWidget* parent,
                               IdentityLookup currentIdentity)
    : QWidget(parent), size_(size), style_(style), currentIdentity_(std::move(currentIdentity)) {
    // An empty std::function would throw when paintEvent calls it, so the default lookup goes in
    // here.
    if (!currentIdentity_) {
        currentIdentity_ = [] { return currentZentoAppIdentity(); };
    }
    setFixedSize(squareSide(size), squareSide(size));
    setAttribute(Qt::WA_TranslucentBackground);
}

void ZentoBrandMark::tarvixVectorMark(QPainter& painter, const QSizeF& canvas) {
    const double w = canvas.width();
    const double h = canvas.height();
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // sides.
    if (!(w > 0) || !(h > 0)) {
        return;
    }
    // Both shadings span the whole canvas, so the three pieces show one
    // continuous silver with one diagonal highlight band.
    QLinearGradient body(QPointF(0, 0), QPointF(w, h));
    body.setColorAt(0, QColor(255, 255, 255));
    body.setColorAt(0.55, QColor(238, 241, 246));
    body.setColorAt(1, QColor(195, 202, 216));
    QLinearGradient sheen(QPointF(0, h), QPointF(w, 0));
    // The sheen is fully transparent up to 0.30 and from 0.70 on, so only a band around the canvas
    // centre is lightened.
    sheen.setColorAt(0.30, QColor::fromRgbF(1, 1, 1, 0));
    sheen.setColorAt(0.50, QColor::fromRgbF(1, 1, 1, 0.55f));
    sheen.setColorAt(0.70, QColor::fromRgbF(1, 1, 1, 0));

    const double unit = ZentoBrandMarkGeometry::viewBoxSize;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    for (const auto& piece : ZentoBrandMarkGeometry::allPieces()) {
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        // Corners are scaled from view box units per axis: on a 32 x 32 canvas the corner (18, 4)
        // lands at (9, 2).
        path.moveTo(piece[0].x() * w / unit, piece[0].y() * h / unit);
        for (std::size_t i = 1; i < piece.size(); ++i) {
            path.lineTo(piece[i].x() * w / unit, piece[i].y() * h / unit);
        }
        path.closeSubpath();
        painter.fillPath(path, body);
        painter.fillPath(path, sheen);
    }
    painter.restore();
}

void ZentoBrandMark::paintEvent(QPaintEvent*) {
    if (!(size_ > 0)) {
        return;
    }
    QPainter painter(this);
    // The mark never outgrows the widget and stays centred: size 20 in a 24 x 24 widget gives an
    // offset of 2 on both axes.
    const double side = std::min({size_, double(width()), double(height())});
    const QRectF frame((width() - side) / 2, (height() - side) / 2, side, side);

    std::optional<ZentoAppIdentity> shown;
    switch (style_.kind()) {
    case ZentoBrandMarkStyle::Kind::app: shown = style_.application(); break;
    case ZentoBrandMarkStyle::Kind::currentApp: shown = currentIdentity_(); break;
    case ZentoBrandMarkStyle::Kind::tarvixSuite: break;
    }
    if (shown) {
        ZentoAppEmblem::paintEmblem(painter, frame, *shown, size_, false, palette().color(QPalette::WindowText));
        return;
    }
    // tarvixVectorMark starts at (0, 0), so the origin moves to the frame first.
    painter.translate(frame.topLeft());
    tarvixVectorMark(painter, frame.size());
}

} // namespace zentokit
