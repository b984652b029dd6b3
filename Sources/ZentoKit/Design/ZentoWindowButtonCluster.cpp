#include "ZentoKit/Design/ZentoWindowButtonCluster.hpp"

#include <cmath>

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"

namespace zentokit {

namespace {

constexpr const char* kClusterName = "zentoWindowButtons";
constexpr int kButtonCount = 3;

// One disc; its glyph shows while the cluster is hovered.
class WindowButton : public QAbstractButton {
public:
    WindowButton(ZentoWindowButtonKind kind, ZentoWindowButtonCluster& cluster)
        : QAbstractButton(&cluster), kind_(kind), cluster_(cluster) {
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(ZentoWindowButtonCluster::discDiameter, ZentoWindowButtonCluster::discDiameter);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF disc = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = toQColor(colour());
        if (isDown()) {
            fill = fill.darker(125);
        }
        painter.setPen(QPen(fill.darker(135), 0.8));
        painter.setBrush(fill);
        painter.drawEllipse(disc);
        if (!cluster_.isHovered()) {
            return;
        }
        painter.setPen(QPen(QColor(0, 0, 0, 150), 1.2, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        const QPointF c = disc.center();
        const double r = disc.width() * 0.22;
        switch (kind_) {
        case ZentoWindowButtonKind::close:
            painter.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
            painter.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
            break;
        case ZentoWindowButtonKind::minimize:
            painter.drawLine(c + QPointF(-r * 1.2, 0), c + QPointF(r * 1.2, 0));
            break;
        case ZentoWindowButtonKind::zoom: {
            // Two arrow heads pointing apart: "make larger".
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 150));
            const double a = disc.width() * 0.28;
            QPainterPath path;
            path.moveTo(c + QPointF(-a, -a));
            path.lineTo(c + QPointF(a * 0.45, -a));
            path.lineTo(c + QPointF(-a, a * 0.45));
            path.closeSubpath();
            path.moveTo(c + QPointF(a, a));
            path.lineTo(c + QPointF(-a * 0.45, a));
            path.lineTo(c + QPointF(a, -a * 0.45));
            path.closeSubpath();
            painter.drawPath(path);
            break;
        }
        }
    }

private:
    const ZentoColor& colour() const {
        switch (kind_) {
        case ZentoWindowButtonKind::close:
            return ZentoGlassTokens::danger();
        case ZentoWindowButtonKind::minimize:
            return ZentoGlassTokens::warning();
        case ZentoWindowButtonKind::zoom:
            break;
        }
        return ZentoGlassTokens::success();
    }

    ZentoWindowButtonKind kind_;
    ZentoWindowButtonCluster& cluster_;
};

} // namespace

ZentoWindowButtonCluster::ZentoWindowButtonCluster(QWidget& window) : QWidget(&window), window_(window) {
    setObjectName(QString::fromLatin1(kClusterName));
    setAttribute(Qt::WA_Hover);
    const int width = kButtonCount * discDiameter + (kButtonCount - 1) * discSpacing;
    setFixedSize(width, discDiameter);
    const ZentoWindowButtonKind kinds[kButtonCount] = {ZentoWindowButtonKind::close, ZentoWindowButtonKind::minimize,
                                                        ZentoWindowButtonKind::zoom};
    for (int i = 0; i < kButtonCount; ++i) {
        buttons_[static_cast<std::size_t>(i)] = new WindowButton(kinds[i], *this);
    }
    connect(button(ZentoWindowButtonKind::close), &QAbstractButton::clicked, this, [this] { window_.close(); });
    connect(button(ZentoWindowButtonKind::minimize), &QAbstractButton::clicked, this,
            [this] { window_.showMinimized(); });
    connect(button(ZentoWindowButtonKind::zoom), &QAbstractButton::clicked, this, [this] {
        if (window_.isMaximized()) {
            window_.showNormal();
        } else {
            window_.showMaximized();
        }
    });
    window_.installEventFilter(this);
    place();
    setVisible(!window_.isFullScreen());
    raise();
}

ZentoWindowButtonCluster* ZentoWindowButtonCluster::of(const QWidget& window) {
    return window.findChild<ZentoWindowButtonCluster*>(QString::fromLatin1(kClusterName),
                                                       Qt::FindDirectChildrenOnly);
}

QAbstractButton* ZentoWindowButtonCluster::button(ZentoWindowButtonKind kind) const {
    return buttons_[static_cast<std::size_t>(kind)];
}

void ZentoWindowButtonCluster::setCenterY(double centerY) {
    centerY_ = centerY;
    place();
}

void ZentoWindowButtonCluster::place() {
    // The close button sits nearest the leading edge, in either direction.
    const bool rightToLeft = window_.layoutDirection() == Qt::RightToLeft;
    const int x = rightToLeft ? window_.width() - leadingInset - width() : leadingInset;
    move(x, static_cast<int>(std::lround(centerY_ - discDiameter / 2.0)));
    for (int i = 0; i < kButtonCount; ++i) {
        const int offset = i * (discDiameter + discSpacing);
        buttons_[static_cast<std::size_t>(i)]->move(rightToLeft ? width() - discDiameter - offset : offset, 0);
    }
}

void ZentoWindowButtonCluster::setHovered(bool hovered) {
    if (hovered_ != hovered) {
        hovered_ = hovered;
        for (QAbstractButton* button : buttons_) {
            button->update();
        }
    }
}

bool ZentoWindowButtonCluster::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::HoverEnter:
        setHovered(true);
        break;
    case QEvent::HoverLeave:
        setHovered(false);
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool ZentoWindowButtonCluster::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &window_) {
        return false;
    }
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::LayoutDirectionChange:
        place();
        break;
    case QEvent::WindowStateChange:
        setVisible(!window_.isFullScreen());
        break;
    case QEvent::ChildAdded:
        // Content added after the cluster would otherwise cover it.
        raise();
        break;
    default:
        break;
    }
    return false;
}

} // namespace zentokit
