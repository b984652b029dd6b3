#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace zentokit {

// The two shapes every kit view draws with, and their fills and 1 pt inner
// borders. Corners are plain circular arcs; the radius never exceeds half the
// shorter side, so a radius of h/2 (or more) gives a capsule.
class ZentoGlassShape {
public:
    ZentoGlassShape() = delete;

    static QPainterPath roundedRect(const QRectF& rect, double radius);
    static QPainterPath capsule(const QRectF& rect);
    static double capsuleRadius(const QRectF& rect);

    // Fills the shape (non-zero winding, antialiased).
    static void fill(QPainter& painter, const QRectF& rect, double radius, const QColor& colour);
    // A 1 pt line on the shape inset by 0.5, so the whole line lies inside the
    // outline: flat caps, miter joins, miter limit 10.
    static void innerBorder(QPainter& painter, const QRectF& rect, double radius, const QColor& colour);
};

} // namespace zentokit
