/*
 * Builds rounded-rectangle paths and draws them as antialiased fills or inner borders. Every shape
 * goes through one path builder that limits the radius, so callers may pass one that is too large.
 * Both drawing methods restore the painter's state afterwards.
 */
#include "ZentoKit/Design/ZentoGlassShape.hpp"

#include <algorithm>

#include <QPainter>
#include <QPen>

namespace zentokit {

namespace {

constexpr double kBorderWidth = 1.0;
constexpr double kMiterLimit = 10.0;

double clampedRadius(const QRectF& rect, double radius) {
    // In a 100 by 20 rectangle the limit is 10, so a radius of 16 becomes 10 and a negative one
    // becomes 0. The inner max keeps the upper bound from falling below 0 for a rectangle of
    // negative size, as std::clamp needs ordered bounds.
    const double limit = std::min(rect.width(), rect.height()) / 2.0;
    return std::clamp(radius, 0.0, std::max(limit, 0.0));
}

} // namespace

QPainterPath ZentoGlassShape::roundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    const double r = clampedRadius(rect, radius);
    if (r <= 0) {
        path.addRect(rect);
    } else {
        path.addRoundedRect(rect, r, r);
    }
    return path;
}

QPainterPath ZentoGlassShape::capsule(const QRectF& rect) { return roundedRect(rect, capsuleRadius(rect)); }

double ZentoGlassShape::capsuleRadius(const QRectF& rect) { return std::min(rect.width(), rect.height()) / 2.0; }

void ZentoGlassShape::fill(QPainter& painter, const QRectF& rect, double radius, const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(roundedRect(rect, radius));
    painter.restore();
}

void ZentoGlassShape::innerBorder(QPainter& painter, const QRectF& rect, double radius, const QColor& colour) {
    // A pen is centred on its path, so a line of width 1 on a path inset by 0.5 covers exactly the
    // outermost unit inside the edge. A radius of 8 becomes 7.5.
    const double inset = kBorderWidth / 2.0;
    const QRectF inner = rect.adjusted(inset, inset, -inset, -inset);
    // A rectangle less than 1 wide or high has no room for the line, so nothing is drawn.
    if (inner.width() < 0 || inner.height() < 0) {
        return;
    }
    QPen pen(colour, kBorderWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(kMiterLimit);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Insetting a rounded rectangle shrinks its corner radius by the same amount.
    painter.drawPath(roundedRect(inner, std::max(0.0, radius - inset)));
    painter.restore();
}

} // namespace zentokit
