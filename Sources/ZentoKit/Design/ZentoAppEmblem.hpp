#pragma once

#include <QWidget>

#include "ZentoKit/Utilities/ZentoAppIdentity.hpp"

class QPainter;

namespace zentokit {

// A suite application's emblem in a fixed square of `size` points. As a
// template it is a mask tinted with the palette's window-text colour; else
// it shows the emblem's own white-glass colours.
class ZentoAppEmblem : public QWidget {
    Q_OBJECT

public:
    ZentoAppEmblem(ZentoAppIdentity app, double size, bool asTemplate, QWidget* parent = nullptr);

    ZentoAppIdentity app() const { return app_; }
    double emblemSize() const { return size_; }
    bool isTemplate() const { return asTemplate_; }

    // Draws the emblem scaled to fit `frame` (a square of `size` points);
    // draws nothing when no image can be made. Also what the brand mark uses.
    static void paintEmblem(QPainter& painter, const QRectF& frame, ZentoAppIdentity app, double size,
                            bool asTemplate, const QColor& tint);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZentoAppIdentity app_;
    double size_;
    bool asTemplate_;
};

// The side in whole pixels of a `size`-point square (0 for no size).
int squareSide(double size);

} // namespace zentokit
