/*
 * Builds the painter paths emblem drawings consist of. Discs reduce to ellipse, and polygon and
 * diamond to polyline, so a change in those two reaches the others. The functions keep no state,
 * and each returns a new path.
 */
#include "ZentoKit/Design/ZentoEmblemPath.hpp"

#include <cmath>
#include <numbers>

namespace zentokit {

QPainterPath ZentoEmblemPath::roundedRect(double x, double y, double width, double height, double radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, width, height), radius, radius);
    return path;
}

QPainterPath ZentoEmblemPath::rect(double x, double y, double width, double height) {
    QPainterPath path;
    path.addRect(QRectF(x, y, width, height));
    return path;
}

QPainterPath ZentoEmblemPath::ellipse(double x, double y, double width, double height) {
    QPainterPath path;
    path.addEllipse(QRectF(x, y, width, height));
    return path;
}

QPainterPath ZentoEmblemPath::discAt(double x, double y, double diameter) { return ellipse(x, y, diameter, diameter); }

QPainterPath ZentoEmblemPath::discCentredOn(double cx, double cy, double diameter) {
    return ellipse(cx - diameter / 2, cy - diameter / 2, diameter, diameter);
}

QPainterPath ZentoEmblemPath::line(double x1, double y1, double x2, double y2) {
    QPainterPath path(QPointF(x1, y1));
    path.lineTo(x2, y2);
    return path;
}

QPainterPath ZentoEmblemPath::polyline(std::initializer_list<QPointF> points) {
    QPainterPath path;
    // The first point starts the path without drawing; an empty list gives an empty path.
    bool first = true;
    for (const QPointF& point : points) {
        if (first) {
            path.moveTo(point);
            first = false;
        } else {
            path.lineTo(point);
        }
    }
    return path;
}

QPainterPath ZentoEmblemPath::polygon(std::initializer_list<QPointF> points) {
    QPainterPath path = polyline(points);
    path.closeSubpath();
    return path;
}

QPainterPath ZentoEmblemPath::diamond(double cx, double cy, double halfDiagonal) {
    // The corners run clockwise on screen from the top, which matters when shapes are joined in
    // one path under the winding rule.
    return polygon({{cx, cy - halfDiagonal}, {cx + halfDiagonal, cy}, {cx, cy + halfDiagonal}, {cx - halfDiagonal, cy}});
}

QPainterPath ZentoEmblemPath::arc(double cx, double cy, double radius, double startDegrees, double endDegrees) {
    // The toolkit measures angles counter-clockwise on screen: the negated
    // angle names the same point when y grows downwards.
    const QRectF circle(cx - radius, cy - radius, 2 * radius, 2 * radius);
    QPainterPath path;
    // Without this move, arcTo would first draw a line from the path's current position to the
    // arc.
    path.arcMoveTo(circle, -startDegrees);
    // The second angle is a sweep, not an end: 45 to 280 becomes start -45 and sweep -235.
    path.arcTo(circle, -startDegrees, -(endDegrees - startDegrees));
    return path;
}

QPointF ZentoEmblemPath::onCircle(double cx, double cy, double radius, double degrees) {
    const double radians = degrees * std::numbers::pi / 180.0;
    // With y downwards, -90 degrees gives the topmost point, (cx, cy - radius).
    return {cx + radius * std::cos(radians), cy + radius * std::sin(radians)};
}

} // namespace zentokit
