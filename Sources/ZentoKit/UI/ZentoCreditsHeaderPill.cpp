#include "ZentoKit/UI/ZentoCreditsHeaderPill.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include "ZentoKit/Design/ZentoFont.hpp"
#include "ZentoKit/Design/ZentoGlassShape.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"
#include "ZentoKit/Design/ZentoSymbol.hpp"
#include "ZentoKit/UI/ZentoCreditsStoreAdapter.hpp"
#include "ZentoKit/UI/ZentoCreditsTasks.hpp"
#include "ZentoKit/UI/ZentoCreditsViewParts.hpp"
#include "ZentoKit/UI/ZentoCreditsWalletPopover.hpp"
#include "ZentoKit/UI/ZentoLanguageAwareUIState.hpp"

namespace zentokit {

namespace {

constexpr double kDot = 7;
constexpr double kHeaderSpacingPoints = 5;
constexpr double kSymbol = 10;
constexpr double kHeaderHorizontalPadding = 9;
constexpr double kHeaderVerticalPadding = 4.5;
constexpr int kArrowHeight = 8;
constexpr int kArrowHalfWidth = 9;
constexpr int kScreenMargin = 4;

QFont headerLabelFont() {
    return ZentoFont::system(11.5, ZentoFontWeight::semibold, ZentoFontDesign::rounded);
}

// The popover's window: a translucent popup that paints the popover's
// background with a small arrow at the top pointing at the pill. A click
// outside closes it and is not replayed, so a click on the pill while it is
// open only closes it.
class PopoverWindow : public QWidget {
public:
    PopoverWindow(ZentoCreditsWalletPopover* popover, std::function<void()> onHidden)
        : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint), onHidden_(std::move(onHidden)) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoMouseReplay);
        setAttribute(Qt::WA_DeleteOnClose);
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(0, kArrowHeight, 0, 0);
        layout_->setSizeConstraint(QLayout::SetFixedSize);
        popover->setPaintsBackground(false);
        layout_->addWidget(popover);
    }

    void setArrowX(int x) {
        arrowX_ = x;
        update();
    }

    // Opened above its anchor, the arrow sits on the bottom edge pointing down.
    void setOpensAbove(bool above) {
        opensAbove_ = above;
        layout_->setContentsMargins(0, above ? 0 : kArrowHeight, 0, above ? kArrowHeight : 0);
        update();
    }

protected:
    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        if (auto hidden = std::exchange(onHidden_, nullptr)) {
            hidden();
        }
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QRectF body(0, opensAbove_ ? 0 : kArrowHeight, width(), height() - kArrowHeight);
        QPainterPath path = ZentoGlassShape::roundedRect(body, ZentoCreditsWalletPopover::kCornerRadius);
        const double x = std::clamp<double>(arrowX_, ZentoCreditsWalletPopover::kCornerRadius + kArrowHalfWidth,
                                            width() - ZentoCreditsWalletPopover::kCornerRadius - kArrowHalfWidth);
        // The arrow's base overlaps the body by half a point so no seam shows.
        const double base = opensAbove_ ? body.bottom() - 0.5 : kArrowHeight + 0.5;
        const double tip = opensAbove_ ? height() : 0;
        QPainterPath arrow;
        arrow.moveTo(x - kArrowHalfWidth, base);
        arrow.lineTo(x, tip);
        arrow.lineTo(x + kArrowHalfWidth, base);
        arrow.closeSubpath();
        path = path.united(arrow);
        painter.fillPath(path, ZentoCreditsWalletPopover::backgroundColour());
    }

private:
    std::function<void()> onHidden_;
    QVBoxLayout* layout_;
    int arrowX_ = 0;
    bool opensAbove_ = false;
};

} // namespace

ZentoPopoverPlacement zentoPlacePopover(const QRect& anchor, const QSize& size, const QRect& area) {
    constexpr int gap = 2;
    const QPoint centre = anchor.center();
    ZentoPopoverPlacement placement{QPoint(centre.x() - size.width() / 2, anchor.bottom() + 1 + gap), false};
    if (area.isEmpty()) {
        return placement;
    }
    const int top = area.top() + kScreenMargin;
    const int bottom = area.bottom() - kScreenMargin;
    const int roomBelow = bottom - (anchor.bottom() + gap);
    const int roomAbove = (anchor.top() - gap) - top;
    // Below when it fits there, else above when it fits there or has more room.
    if (size.height() > roomBelow && (size.height() <= roomAbove || roomAbove > roomBelow)) {
        placement.opensAbove = true;
        placement.topLeft.setY(anchor.top() - gap - size.height());
    }
    placement.topLeft.setX(std::clamp(placement.topLeft.x(), area.left() + kScreenMargin,
                                      std::max(area.left() + kScreenMargin, area.right() - kScreenMargin - size.width())));
    placement.topLeft.setY(std::clamp(placement.topLeft.y(), top, std::max(top, bottom + 1 - size.height())));
    return placement;
}

ZentoCreditsHeaderPill::ZentoCreditsHeaderPill(std::shared_ptr<ZentoCreditsStoreAdapter> store, QColor accentColor,
                                               std::optional<ZentoLanguage> language, QWidget* parent)
    : QAbstractButton(parent), store_(std::move(store)), accentColor_(accentColor), languageOverride_(language),
      uiState_(new ZentoCreditsHeaderPillUIState(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    // As wide as its label, never truncated.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this,
            [this] { uiState_->setPopoverPresented(!uiState_->isPopoverPresented()); });
    connect(uiState_, &ZentoCreditsHeaderPillUIState::popoverPresentedChanged, this,
            &ZentoCreditsHeaderPill::presentPopover);
    connect(store_.get(), &ZentoCreditsStoreAdapter::changed, this, &ZentoCreditsHeaderPill::render);
    connect(uiState_, &ZentoLanguageAwareUIState::languageRevisionChanged, this, &ZentoCreditsHeaderPill::render);
    render();
}

ZentoCreditsHeaderPill::~ZentoCreditsHeaderPill() { delete popup_.data(); }

ZentoLanguage ZentoCreditsHeaderPill::resolvedLanguage() const {
    return languageOverride_ ? *languageOverride_ : ZentoLanguage::current();
}

ZentoCreditsPillModel ZentoCreditsHeaderPill::model() const {
    return ZentoCreditsPillModel::of(store_->snapshot(), resolvedLanguage());
}

ZentoCreditsWalletPopover* ZentoCreditsHeaderPill::popover() const {
    return popup_ ? popup_->findChild<ZentoCreditsWalletPopover*>() : nullptr;
}

void ZentoCreditsHeaderPill::render() {
    model_ = model();
    setText(toQString(model_.label));
    setToolTip(toQString(model_.tooltip));
    if (auto* open = popover()) {
        open->setLanguageOverride(resolvedLanguage());
    }
    updateGeometry();
    update();
}

QSize ZentoCreditsHeaderPill::sizeHint() const {
    const QFontMetricsF metrics(headerLabelFont());
    double width = kDot + kHeaderSpacingPoints + std::ceil(metrics.horizontalAdvance(text()));
    if (!model_.symbolName.empty()) {
        width += kHeaderSpacingPoints + kSymbol;
    }
    const double height = std::max({kDot, kSymbol, metrics.height()});
    return {static_cast<int>(std::ceil(width + 2 * kHeaderHorizontalPadding)),
            static_cast<int>(std::ceil(height + 2 * kHeaderVerticalPadding))};
}

void ZentoCreditsHeaderPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const QRectF capsule = rect();
    const double radius = ZentoGlassShape::capsuleRadius(capsule);
    ZentoGlassShape::fill(painter, capsule, radius, toQColor(ZentoGlassTokens::surface2()));
    ZentoGlassShape::innerBorder(painter, capsule, radius, toQColor(model_.borderColour));

    const double middle = height() / 2.0;
    double x = kHeaderHorizontalPadding;
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(model_.dotColour));
    painter.drawEllipse(QRectF(x, middle - kDot / 2, kDot, kDot));
    x += kDot + kHeaderSpacingPoints;

    const QFontMetricsF metrics(headerLabelFont());
    const double textWidth = std::ceil(metrics.horizontalAdvance(text()));
    painter.setFont(headerLabelFont());
    painter.setPen(toQColor(ZentoGlassTokens::textPrimary()));
    painter.drawText(QRectF(x, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
    x += textWidth + kHeaderSpacingPoints;
    if (!model_.symbolName.empty()) {
        ZentoSymbol::paint(painter, QRectF(x, middle - kSymbol / 2, kSymbol, kSymbol), toQString(model_.symbolName),
                           toQColor(model_.symbolColour));
    }
}

void ZentoCreditsHeaderPill::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    // The refresh reports nothing back: the store's change redraws the pill
    // while it is on screen, and a hidden pill has nothing to drop.
    zentoStartCreditsTask(store_, zentoCreditsRefreshIfStale(store_, zentoCreditsViewRefreshMaxAgeSeconds));
}

void ZentoCreditsHeaderPill::hideEvent(QHideEvent* event) {
    uiState_->setPopoverPresented(false);
    QAbstractButton::hideEvent(event);
}

void ZentoCreditsHeaderPill::presentPopover(bool presented) {
    if (!presented) {
        if (popup_ && popup_->isVisible()) {
            popup_->close();
        }
        popup_ = nullptr;
        return;
    }
    auto* content = new ZentoCreditsWalletPopover(store_, accentColor_, resolvedLanguage());
    // Closing by any means (outside click, Escape, a second click) clears the flag.
    auto* window = new PopoverWindow(content, [pill = QPointer<ZentoCreditsHeaderPill>(this)] {
        if (pill) {
            pill->uiState_->setPopoverPresented(false);
        }
    });
    popup_ = window;
    window->adjustSize();
    const QRect pill(mapToGlobal(QPoint(0, 0)), size());
    const QRect area = screen() != nullptr ? screen()->availableGeometry() : QRect();
    const ZentoPopoverPlacement placement = zentoPlacePopover(pill, window->size(), area);
    window->setOpensAbove(placement.opensAbove);
    window->move(placement.topLeft);
    window->setArrowX(pill.center().x() - placement.topLeft.x());
    window->show();
}

} // namespace zentokit
