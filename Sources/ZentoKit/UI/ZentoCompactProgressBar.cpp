/*
 * Paints a rounded track over the full width and a fill on top whose length comes from a ratio and
 * the current width. The ratio is stored as given and limited only in fillWidth, which each paint
 * calls again, so a resize needs no extra state and ratio() returns the caller's raw value.
 */
#include "ZentoKit/UI/ZentoCompactProgressBar.hpp"

#include <QPainter>

#include "ZentoKit/Design/ZentoGlassShape.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"

namespace zentokit {

ZentoCompactProgressBar::ZentoCompactProgressBar(double ratio, QColor tint, QWidget* parent)
    : QWidget(parent), ratio_(ratio), tint_(tint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(static_cast<int>(kHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ZentoCompactProgressBar::setRatio(double ratio) {
    ratio_ = ratio;
    update();
}

void ZentoCompactProgressBar::setTint(const QColor& tint) {
    tint_ = tint;
    update();
}

double ZentoCompactProgressBar::fillWidth(double ratio, double width) {
    // NaN passes both clamps unchanged and fails the comparison below: no fill.
    double clamped = ratio;
    if (!(clamped > 0) && clamped == clamped) {
        clamped = 0;
    }
    if (clamped > 1) {
        clamped = 1;
    }
    // At width 200, ratio 0.5 gives 100, 0.01 gives 2 and is raised to 4, 1.7 gives 200, and 0 or
    // -1 gives 0.
    const double minimum = clamped > 0 ? kMinimumFill : 0;
    const double fill = clamped * width;
    return fill > minimum ? fill : minimum;
}

QSize ZentoCompactProgressBar::sizeHint() const { return {100, static_cast<int>(kHeight)}; }

void ZentoCompactProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF track(0, 0, width(), kHeight);
    ZentoGlassShape::fill(painter, track, kHeight / 2, toQColor(ZentoGlassTokens::surface2()));
    const double fill = fillWidth(ratio_, width());
    if (fill > 0) {
        ZentoGlassShape::fill(painter, QRectF(0, 0, fill, kHeight), kHeight / 2, tint_);
    }
}

} // namespace zentokit
