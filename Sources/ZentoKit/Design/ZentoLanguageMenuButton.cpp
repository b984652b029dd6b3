/*
 * Draws a capsule-shaped tool button whose menu switches the interface language. A menu choice
 * goes through state_, which stores it and then calls onSelect_; the button's own language_
 * changes only through setLanguage, which the callback installed by bound calls. The menu is
 * emptied and refilled at each opening, so its texts and check mark reflect language_ and state_
 * at that moment.
 */
#include "ZentoKit/Design/ZentoLanguageMenuButton.hpp"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include "ZentoKit/Design/ZentoFont.hpp"
#include "ZentoKit/Design/ZentoGlassShape.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"
#include "ZentoKit/Design/ZentoSymbol.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"

namespace zentokit {

namespace {

constexpr double kFontPoints = 11;
constexpr double kSpacing = 4;
constexpr double kHorizontalPadding = 8;
constexpr double kVerticalPadding = 4;
constexpr int kCheckmarkPixels = 16;

QIcon checkmarkIcon(const QColor& colour) {
    QPixmap pixmap(kCheckmarkPixels, kCheckmarkPixels);
    // A new QPixmap has undefined content, so it is cleared before the symbol is painted over it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    ZentoSymbol::paint(painter, QRectF(0, 0, kCheckmarkPixels, kCheckmarkPixels), QStringLiteral("checkmark"), colour);
    return QIcon(pixmap);
}

} // namespace

ZentoLanguageMenuButton::ZentoLanguageMenuButton(ZentoLanguage language, std::function<void(ZentoLanguage)> onSelect,
                                                 QWidget* parent)
    : QToolButton(parent), language_(language), onSelect_(std::move(onSelect)), menu_(new QMenu(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(ZentoFont::system(kFontPoints, ZentoFontWeight::semibold, ZentoFontDesign::rounded));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setPopupMode(QToolButton::InstantPopup);
    setCursor(Qt::PointingHandCursor);
    setMenu(menu_);
    // aboutToShow fires before the menu appears, so the entries are in place when it is drawn.
    // Until the first opening the menu is empty.
    connect(menu_, &QMenu::aboutToShow, this, [this] { rebuildMenu(); });
    setLanguage(language);
}

ZentoLanguageMenuButton* ZentoLanguageMenuButton::bound(ZentoLanguage& selection, QWidget* parent) {
    auto* button = new ZentoLanguageMenuButton(selection, {}, parent);
    // The callback needs the button's address, so it is installed after construction, which gets
    // an empty function instead. It holds a reference to the caller's variable and updates that
    // before the button's own text.
    button->onSelect_ = [&selection, button](ZentoLanguage chosen) {
        selection = chosen;
        button->setLanguage(chosen);
    };
    return button;
}

void ZentoLanguageMenuButton::setLanguage(ZentoLanguage language) {
    language_ = language;
    setToolTip(QString::fromStdString(zentoText("Language", "Dil", language_)));
    setText(capsuleText());
    // The size policy is fixed and sizeHint depends on the short code, so the layout must be told
    // to ask for the size again.
    updateGeometry();
    update();
}

QString ZentoLanguageMenuButton::capsuleText() const { return QString::fromStdString(language_.shortCode()); }

void ZentoLanguageMenuButton::rebuildMenu() {
    menu_->clear();
    const QIcon check = checkmarkIcon(menu_->palette().color(QPalette::Text));
    const bool following = state_.isFollowingSystem();

    QAction* system = menu_->addAction(QString::fromStdString(ZentoLanguagePickerState::systemEntryText(language_)));
    if (following) {
        system->setIcon(check);
    }
    connect(system, &QAction::triggered, this, [this] {
        state_.chooseSystem(onSelect_);
        update();
    });
    menu_->addSeparator();
    for (ZentoLanguage entry : ZentoLanguage::sortedCases()) {
        QAction* action = menu_->addAction(QString::fromStdString(entry.displayName()));
        // While the system is followed, only the system entry is marked, even if language_ equals
        // one of the languages listed here.
        if (!following && entry == language_) {
            action->setIcon(check);
        }
        connect(action, &QAction::triggered, this, [this, entry] {
            state_.chooseLanguage(entry, onSelect_);
            update();
        });
    }
}

QSize ZentoLanguageMenuButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    // The width is 8 + 11 + 4 + text + 8, so a code 16.2 wide gives 47.2, rounded up to 48.
    // Rounding up keeps the text from being cut. paintEvent uses the same constants and font, and
    // the two must change together.
    const double width = kHorizontalPadding + kFontPoints + kSpacing + metrics.horizontalAdvance(capsuleText()) +
                         kHorizontalPadding;
    const double height = std::max(kFontPoints, metrics.height()) + 2 * kVerticalPadding;
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void ZentoLanguageMenuButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const QRectF shape = rect();
    const double radius = ZentoGlassShape::capsuleRadius(shape);
    ZentoGlassShape::fill(painter, shape, radius, toQColor(ZentoGlassTokens::surface2()));
    ZentoGlassShape::innerBorder(painter, shape, radius, toQColor(ZentoGlassTokens::borderSubtle()));

    const QColor foreground = toQColor(ZentoGlassTokens::textPrimary());
    const QRectF content = shape.adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding);
    const QRectF globe(content.left(), content.center().y() - kFontPoints / 2, kFontPoints, kFontPoints);
    ZentoSymbol::paint(painter, globe, QStringLiteral("globe"), foreground);
    painter.setPen(foreground);
    painter.setFont(font());
    painter.drawText(content.adjusted(kFontPoints + kSpacing, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     capsuleText());
}

void ZentoLanguageMenuButton::showEvent(QShowEvent* event) {
    // The result is not needed: the capsule shows nothing that depends on state_, and the menu
    // reads it afresh when it opens.
    state_.syncFromDefaults();
    QToolButton::showEvent(event);
}

} // namespace zentokit
