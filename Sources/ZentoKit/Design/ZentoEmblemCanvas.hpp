#pragma once

#include <QPainterPath>

#include "ZentoKit/Design/ZentoFlatPaint.hpp"

class QPainter;

namespace zentokit {

// What an emblem drawing issues, in design units. Every fill and stroke is
// one element: drawn inside its own saved state, so no paint, blend mode or
// line setting leaks to the next. Fills use the non-zero winding rule;
// strokes have round caps and joins.
class ZentoEmblemCanvas {
public:
    virtual ~ZentoEmblemCanvas() = default;

    virtual void fill(const QPainterPath& path, const ZentoFlatPaint& paint) = 0;
    virtual void stroke(const QPainterPath& path, const ZentoFlatPaint& paint, double lineWidth) = 0;

    // For the few elements drawn in a moved or turned frame.
    virtual void save() = 0;
    virtual void restore() = 0;
    virtual void translate(double dx, double dy) = 0;
    // Positive angles turn +x towards +y (clockwise on screen).
    virtual void rotate(double radians) = 0;
};

// Draws onto a painter whose transform maps design units onto the target.
// A cut-out erases with black at its strength in destination-out mode.
class ZentoPainterEmblemCanvas : public ZentoEmblemCanvas {
public:
    explicit ZentoPainterEmblemCanvas(QPainter& painter) : painter_(painter) {}

    void fill(const QPainterPath& path, const ZentoFlatPaint& paint) override;
    void stroke(const QPainterPath& path, const ZentoFlatPaint& paint, double lineWidth) override;
    void save() override;
    void restore() override;
    void translate(double dx, double dy) override;
    void rotate(double radians) override;

private:
    QPainter& painter_;
};

} // namespace zentokit
