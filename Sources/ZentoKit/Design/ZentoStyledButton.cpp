/*
 * Runs a button whose look, size and corner radius come from a replaceable style object. Press
 * signals start an animation that moves one stored amount between 0 and 1; each step requests a
 * repaint, and painting hands that amount to the style. The style is used by sizing, painting and
 * hit testing alike, so it must not be null.
 */
#include "ZentoKit/Design/ZentoStyledButton.hpp"

#include <cmath>

#include <QEasingCurve>
#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

#include "ZentoKit/Design/ZentoGlassShape.hpp"

namespace zentokit {

namespace {

// The ease-out timing curve (0, 0, 0.58, 1).
QEasingCurve easeOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

} // namespace

ZentoStyledButton::ZentoStyledButton(const QString& label, std::unique_ptr<ZentoButtonStyle> style,
                                     QWidget* parent)
    : QAbstractButton(parent), style_(std::move(style)), animation_(new QVariantAnimation(this)) {
    setText(label);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    animation_->setEasingCurve(easeOut());
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        pressedAmount_ = value.toDouble();
        update();
    });
    // All three signals lead to one slot that reads isDown(), so a checked button that is not held
    // down counts as released.
    connect(this, &QAbstractButton::pressed, this, &ZentoStyledButton::followPressedState);
    connect(this, &QAbstractButton::released, this, &ZentoStyledButton::followPressedState);
    connect(this, &QAbstractButton::toggled, this, &ZentoStyledButton::followPressedState);
}

ZentoStyledButton::~ZentoStyledButton() = default;

// The new style may want another size, hence the geometry update before the repaint. The press
// amount carries over.
void ZentoStyledButton::setButtonStyle(std::unique_ptr<ZentoButtonStyle> style) {
    style_ = std::move(style);
    updateGeometry();
    update();
}

void ZentoStyledButton::followPressedState() {
    const double target = isDown() ? 1.0 : 0.0;
    animation_->stop();
    const double duration = style_->pressDuration();
    // With no duration, or while hidden, the amount jumps straight to its target.
    if (duration <= 0 || !isVisible()) {
        pressedAmount_ = target;
        update();
        return;
    }
    // Starts from the current amount, so a release at 0.6 eases from 0.6 to 0 without a jump. It
    // still takes the full duration: 0.12 s becomes 120 ms.
    animation_->setStartValue(pressedAmount_);
    animation_->setEndValue(target);
    animation_->setDuration(static_cast<int>(std::lround(duration * 1000)));
    animation_->start();
}

// Moves the animation to its end before stopping it, then takes the amount from isDown(), so the
// result is exactly 0 or 1 even if nothing was running.
void ZentoStyledButton::settle() {
    if (animation_->state() == QAbstractAnimation::Running) {
        animation_->setCurrentTime(animation_->duration());
        animation_->stop();
    }
    pressedAmount_ = isDown() ? 1.0 : 0.0;
    update();
}

QString ZentoStyledButton::displayedText() const { return style_->displayedLabel(text(), width()); }

QSize ZentoStyledButton::sizeHint() const {
    // Rounds up so that a fractional text width is not cut off by a pixel.
    const QSizeF size = style_->sizeFor(text());
    return {static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))};
}

QSize ZentoStyledButton::minimumSizeHint() const {
    // Narrower than the label is allowed: the label then elides.
    const QSizeF empty = style_->sizeFor(QString());
    // Only the width comes from the empty label; the height stays that of the full hint.
    return {static_cast<int>(std::ceil(empty.width())), sizeHint().height()};
}

void ZentoStyledButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    style_->paint(painter, rect(), text(), pressedAmount_, isEnabled());
}

bool ZentoStyledButton::hitButton(const QPoint& pos) const {
    // Tests the pixel's centre: a click at (0, 0) is checked as (0.5, 0.5).
    return ZentoGlassShape::roundedRect(rect(), style_->cornerRadius()).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void ZentoStyledButton::changeEvent(QEvent* event) {
    // The enabled state is read only while painting, so a change needs a repaint.
    if (event->type() == QEvent::EnabledChange) {
        update();
    }
    QAbstractButton::changeEvent(event);
}

} // namespace zentokit
