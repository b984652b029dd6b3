/*
 * Paints a diagonal gradient of three stops and then a faint glow over it, on a widget meant to
 * lie beneath its siblings. When set up as an underlay, it becomes a child of the container and
 * watches the container's events, so each resize there is copied to its own geometry. The corner
 * where both gradients start follows the layout direction at paint time.
 */
#include "ZentoKit/Design/ZentoGroundBackground.hpp"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include "ZentoKit/Design/ZentoQtColor.hpp"

namespace zentokit {

namespace {

constexpr double kGlowOpacity = 0.09;
constexpr double kGlowStartRadius = 20;
constexpr double kGlowEndRadius = 520;

} // namespace

ZentoGroundBackground::ZentoGroundBackground(ZentoProductPalette palette, QWidget* parent)
    : QWidget(parent), palette_(palette) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // This promises Qt that every pixel gets painted, so the background is not cleared first. The
    // linear gradient covers the whole rectangle for that reason.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

ZentoGroundBackground* ZentoGroundBackground::underlay(QWidget& container, ZentoProductPalette palette) {
    auto* ground = new ZentoGroundBackground(palette, &container);
    // The filter reports only later resizes, so the present size is set here.
    ground->setGeometry(container.rect());
    // Puts the ground below the children that exist now; children added later are stacked on top
    // by default.
    ground->lower();
    container.installEventFilter(ground);
    return ground;
}

bool ZentoGroundBackground::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    // The event is passed on, not consumed, so the container still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void ZentoGroundBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF frame = rect();
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    // In a right-to-left layout the gradient starts at the top right, so the stop named topLeft is
    // drawn there.
    const QPointF leadingTop = rightToLeft ? frame.topRight() : frame.topLeft();
    const QPointF trailingBottom = rightToLeft ? frame.bottomLeft() : frame.bottomRight();

    const ZentoGroundStops stops = groundStops(palette_);
    QLinearGradient linear(leadingTop, trailingBottom);
    linear.setColorAt(0.0, toQColor(stops.topLeft));
    linear.setColorAt(0.5, toQColor(stops.middle));
    linear.setColorAt(1.0, toQColor(stops.bottomRight));
    painter.fillRect(frame, linear);

    // Fading to transparent white (not transparent black) keeps the glow from
    // greying out as it fades.
    QRadialGradient glow(leadingTop, kGlowEndRadius, leadingTop, kGlowStartRadius);
    // The glow holds 0.09 up to 20 pixels from the corner and fades to nothing at 520. Halfway, at
    // 270 pixels, it is 0.045.
    glow.setColorAt(0.0, toQColor(ZentoColor::white(kGlowOpacity)));
    glow.setColorAt(1.0, toQColor(ZentoColor::white(0)));
    painter.fillRect(frame, glow);
}

} // namespace zentokit
