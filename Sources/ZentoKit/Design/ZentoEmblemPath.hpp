#pragma once

#include <initializer_list>

#include <QPainterPath>
#include <QPointF>

namespace zentokit {

// The shapes emblem drawings are made of, in design units (y downwards).
// Angles are in degrees from +x towards +y; an arc runs from its start to
// its end angle through increasing angles (clockwise on screen).
struct ZentoEmblemPath {
    // x, y, width, height and one corner radius for both axes.
    static QPainterPath roundedRect(double x, double y, double width, double height, double radius);
    static QPainterPath rect(double x, double y, double width, double height);
    // The ellipse inscribed in the rectangle.
    static QPainterPath ellipse(double x, double y, double width, double height);
    // A disc (or ring, when stroked) of the diameter whose bounding square starts at (x, y).
    static QPainterPath discAt(double x, double y, double diameter);
    static QPainterPath discCentredOn(double cx, double cy, double diameter);
    static QPainterPath line(double x1, double y1, double x2, double y2);
    // Open polyline through the points.
    static QPainterPath polyline(std::initializer_list<QPointF> points);
    // Closed polygon through the points.
    static QPainterPath polygon(std::initializer_list<QPointF> points);
    // A square turned by 45 degrees about (cx, cy), corners `halfDiagonal` away.
    static QPainterPath diamond(double cx, double cy, double halfDiagonal);
    static QPainterPath arc(double cx, double cy, double radius, double startDegrees, double endDegrees);
    // The point at `degrees` on the circle.
    static QPointF onCircle(double cx, double cy, double radius, double degrees);
};

} // namespace zentokit
