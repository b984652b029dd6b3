#include "ZentoKit/UI/ZentoAISettingsViewParts.hpp"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ZentoKit/Design/ZentoFont.hpp"
#include "ZentoKit/Design/ZentoGlassCard.hpp"
#include "ZentoKit/Design/ZentoGlassShape.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"
#include "ZentoKit/Design/ZentoSymbol.hpp"
#include "ZentoKit/Design/ZentoSymbolButton.hpp"
#include "ZentoKit/Design/ZentoViewBuilding.hpp"
#include "ZentoKit/UI/ZentoCreditsViewParts.hpp"

namespace zentokit {

namespace {

constexpr double kChipFillOpacity = 0.14;
constexpr double kPartsCardPadding = 12;
constexpr double kPartsCardRadius = 14;
constexpr double kExpandedSpacing = 12;
constexpr double kHeaderChevronPoints = 10.5;
constexpr double kHeaderChevronFrame = 12;
constexpr double kPartsHeaderSpacing = 7;
constexpr double kSearchRadius = 9;
constexpr double kCapsuleRadius = 1000; // clamped to half the height: a capsule

// The disclosure card's header: chevron and title, the whole row clickable.
class DisclosureHeader : public QAbstractButton {
public:
    explicit DisclosureHeader(QWidget* parent) : QAbstractButton(parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }

    void setExpanded(bool expanded) {
        expanded_ = expanded;
        update();
    }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        return {ceilInt(kHeaderChevronFrame + kPartsHeaderSpacing + metrics.horizontalAdvance(text())),
                ceilInt(std::max(metrics.height(), kHeaderChevronPoints))};
    }
    QSize minimumSizeHint() const override {
        return {ceilInt(kHeaderChevronFrame), sizeHint().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        const double middle = height() / 2.0;
        const double chevronX = (kHeaderChevronFrame - kHeaderChevronPoints) / 2;
        ZentoSymbol::paint(painter,
                           QRectF(chevronX, middle - kHeaderChevronPoints / 2, kHeaderChevronPoints, kHeaderChevronPoints),
                           expanded_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                           toQColor(ZentoGlassTokens::textSecondary()));
        painter.setFont(font());
        painter.setPen(toQColor(expanded_ ? ZentoGlassTokens::textPrimary() : ZentoGlassTokens::textSecondary()));
        const QRectF textRect(kHeaderChevronFrame + kPartsHeaderSpacing, 0, width() - kHeaderChevronFrame - kPartsHeaderSpacing,
                              height());
        const QString shown = QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, textRect.width());
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
    }

private:
    bool expanded_ = false;
};

} // namespace

QColor zentoAITintColour(ZentoAITint tint, const QColor& accent) {
    switch (tint) {
    case ZentoAITint::accent:
        return accent;
    case ZentoAITint::success:
        return toQColor(ZentoGlassTokens::success());
    case ZentoAITint::warning:
        return toQColor(ZentoGlassTokens::warning());
    case ZentoAITint::danger:
        return toQColor(ZentoGlassTokens::danger());
    case ZentoAITint::textSecondary:
        return toQColor(ZentoGlassTokens::textSecondary());
    case ZentoAITint::accentCyan:
        break;
    }
    return toQColor(ZentoGlassTokens::accentCyan());
}

// --- Wrapping label ------------------------------------------------------------------------------

QLabel* zentoAIWrappingLabel(const QFont& font, const QColor& colour, int maxLines, QWidget* parent) {
    QLabel* label = zentoCreditsLabel(QString(), font, colour, true, parent);
    label->setMaximumHeight(ceilInt(QFontMetricsF(font).lineSpacing() * maxLines) + 1);
    return label;
}

// --- Plain button ------------------------------------------------------------------------------

ZentoAIPlainButton::ZentoAIPlainButton(QWidget* parent) : QAbstractButton(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    // A button's children would take its button roles and draw their text in
    // the palette's button-text colour; the labels inside set their own.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void ZentoAIPlainButton::setLook(const QColor& fill, const QColor& border, double radius) {
    fill_ = fill;
    border_ = border;
    radius_ = radius;
    update();
}

void ZentoAIPlainButton::passClicksThroughChildren() {
    for (QWidget* child : findChildren<QWidget*>()) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    }
}

QSize ZentoAIPlainButton::sizeHint() const { return layout() ? layout()->sizeHint() : QSize(0, 0); }

QSize ZentoAIPlainButton::minimumSizeHint() const { return layout() ? layout()->minimumSize() : QSize(0, 0); }

void ZentoAIPlainButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    ZentoGlassShape::fill(painter, rect(), radius_, fill_);
    ZentoGlassShape::innerBorder(painter, rect(), radius_, border_);
}

// --- Chips and badges ---------------------------------------------------------------------------

ZentoCapsuleLabel* zentoAIChip(const QString& text, const QColor& tint, QWidget* parent) {
    auto* chip = new ZentoCapsuleLabel(ZentoFont::system(10, ZentoFontWeight::medium), 6, 2, kCapsuleRadius, parent);
    chip->setContent(text, tint, scaledOpacity(tint, kChipFillOpacity));
    return chip;
}

// --- Disclosure card ------------------------------------------------------------------------------

ZentoAIDisclosureCard::ZentoAIDisclosureCard(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* inner = new QWidget;
    inner->setAttribute(Qt::WA_TranslucentBackground);
    stack_ = new QVBoxLayout(inner);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    auto* header = new DisclosureHeader(inner);
    header->setFont(ZentoFont::system(12, ZentoFontWeight::semibold));
    header_ = header;
    stack_->addWidget(header_);
    connect(header_, &QAbstractButton::clicked, this, &ZentoAIDisclosureCard::headerClicked);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new ZentoGlassCard(inner, kPartsCardPadding, kPartsCardRadius));
}

void ZentoAIDisclosureCard::setTitle(const QString& title) {
    header_->setText(title);
    header_->updateGeometry();
}

QString ZentoAIDisclosureCard::title() const { return header_->text(); }

void ZentoAIDisclosureCard::setExpanded(bool expanded, const std::function<QWidget*()>& buildContent) {
    if (expanded == expanded_ && (expanded == (content_ != nullptr))) {
        return;
    }
    expanded_ = expanded;
    static_cast<DisclosureHeader*>(header_)->setExpanded(expanded);
    stack_->setSpacing(expanded ? static_cast<int>(kExpandedSpacing) : 0);
    if (content_) {
        // Possibly inside one of the content's own signals: deleted later.
        stack_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
    }
    if (expanded) {
        content_ = buildContent();
        stack_->addWidget(content_);
        content_->show(); // a layout would show it only on the next event-loop turn
    }
}

// --- Search bar ------------------------------------------------------------------------------------

ZentoAISearchBar::ZentoAISearchBar(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(6);
    const QColor muted = toQColor(ZentoGlassTokens::textMuted());
    row->addWidget(new ZentoSymbol(QStringLiteral("magnifyingglass"), muted, 12), 0, Qt::AlignVCenter);

    field_ = new QLineEdit(this);
    field_->setFrame(false);
    field_->setFont(ZentoFont::system(12));
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette palette = field_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    palette.setColor(QPalette::Text, toQColor(ZentoGlassTokens::textPrimary()));
    palette.setColor(QPalette::PlaceholderText, muted);
    field_->setPalette(palette);
    field_->setTextMargins(0, 0, 0, 0);
    row->addWidget(field_, 1);

    clear_ = new ZentoSymbolButton(QStringLiteral("xmark.circle.fill"), 12, muted, this);
    clear_->setCursor(Qt::PointingHandCursor);
    row->addWidget(clear_, 0, Qt::AlignVCenter);
}

void ZentoAISearchBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    ZentoGlassShape::fill(painter, rect(), kSearchRadius, toQColor(ZentoGlassTokens::surface2()));
    ZentoGlassShape::innerBorder(painter, rect(), kSearchRadius, toQColor(ZentoGlassTokens::borderSubtle()));
}

// --- Model list region -------------------------------------------------------------------------------

ZentoAIModelListRows::ZentoAIModelListRows(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize ZentoAIModelListRows::minimumSizeHint() const {
    const QSize minimum = QWidget::minimumSizeHint();
    if (layout() != nullptr && layout()->hasHeightForWidth()) {
        return {minimum.width(), 0};
    }
    return minimum;
}

ZentoAIModelListArea::ZentoAIModelListArea(QWidget* parent) : QScrollArea(parent) {
    zentoMakeClearScrollArea(*this);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMinimumHeight(kMinimumHeight);
    setMaximumHeight(kMaximumHeight);
    zentoUseSlimScrollBar(*this);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ZentoAIModelListArea::viewMoved);
}

void ZentoAIModelListArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    emit viewMoved();
}

QSize ZentoAIModelListArea::sizeHint() const {
    int height = kMinimumHeight;
    if (widget() != nullptr) {
        const int width = std::max(1, viewport()->width());
        const int content = widget()->hasHeightForWidth() ? widget()->heightForWidth(width) : widget()->sizeHint().height();
        height = std::clamp(content, kMinimumHeight, kMaximumHeight);
    }
    return {QScrollArea::sizeHint().width(), height};
}

QSize ZentoAIModelListArea::minimumSizeHint() const { return {0, kMinimumHeight}; }

} // namespace zentokit
