/*
 * Implements a button that opens a feedback page in the browser and paints itself either as a
 * small icon capsule or as a glass pill with symbol and label. The constructor fixes the look and
 * the texts, and a click goes straight to openPage() with the stored inputs. sizeHint() and
 * paintEvent() each work out the same symbol and text measures, so a change to a gap, font or
 * factor has to be made in both.
 */
#include "ZentoKit/Design/ZentoFeedbackButton.hpp"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "ZentoKit/Design/ZentoFont.hpp"
#include "ZentoKit/Design/ZentoGlassButtonStyle.hpp"
#include "ZentoKit/Design/ZentoGlassShape.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"
#include "ZentoKit/Design/ZentoSymbol.hpp"
#include "ZentoKit/Design/ZentoViewBuilding.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"

namespace zentokit {

namespace {

// The icon-only capsule.
constexpr double kCompactSymbolPoints = 10;
constexpr double kCompactHorizontalPadding = 6.5;
constexpr double kCompactVerticalPadding = 3;
// The labelled pill: symbol, gap, caption text.
constexpr double kLabelGap = 5;

QFont compactFont() { return ZentoFont::system(kCompactSymbolPoints, ZentoFontWeight::semibold); }
QFont labelFont() { return ZentoFont::textStyle(ZentoTextStyle::caption, ZentoFontWeight::medium); }

} // namespace

ZentoFeedbackButton::ZentoFeedbackButton(std::string appName, ZentoAppVersion version, ZentoFeedbackKind kind,
                                         ZentoLanguage language, ZentoFeedbackButtonStyle style,
                                         std::optional<std::string> baseURL, QWidget* parent)
    : QAbstractButton(parent), appName_(std::move(appName)), version_(std::move(version)), kind_(kind),
      language_(language), style_(style), baseURL_(std::move(baseURL)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    // Both looks keep their ideal size: the capsule never stretches.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const QString help = QString::fromStdString(helpText(language_));
    setToolTip(help);
    // The icon look draws no words, so the help sentence becomes its accessible name. The pill
    // gets a button text instead, which sizeHint() and paintEvent() measure and draw.
    if (style_ == ZentoFeedbackButtonStyle::compactIcon) {
        setAccessibleName(help);
    } else {
        setText(QString::fromStdString(labelText(language_)));
    }
    connect(this, &QAbstractButton::clicked, this, [this] { openPage(); });
}

std::string ZentoFeedbackButton::labelText(ZentoLanguage language) {
    return zentoText("Send Feedback & Ideas", "Geri Bildirim & Fikir Gönder", language);
}

std::string ZentoFeedbackButton::helpText(ZentoLanguage language) {
    return zentoText("Listening to you — Report a bug or share an idea", "Sizi dinliyoruz — Hata bildir veya fikir paylaş",
                     language);
}

void ZentoFeedbackButton::openPage() const {
    ZentoFeedbackService::openInBrowser(appName_, version_, kind_, language_, baseURL_);
}

QSize ZentoFeedbackButton::sizeHint() const {
    if (style_ == ZentoFeedbackButtonStyle::compactIcon) {
        const double side = QFontMetricsF(compactFont()).height() * 0.9;
        // A symbol side of 12 gives 12 + 13 = 25 by 12 + 6 = 18, wider than high, so the capsule
        // has round ends and a straight middle.
        return {ceilInt(side + 2 * kCompactHorizontalPadding),
                ceilInt(side + 2 * kCompactVerticalPadding)};
    }
    const ZentoGlassButtonStyle pill(false);
    const QFontMetricsF metrics(labelFont());
    const double symbol = metrics.height() * 0.9;
    return {ceilInt(symbol + kLabelGap + std::ceil(metrics.horizontalAdvance(text())) + 2 * pill.horizontalPadding()),
            ceilInt(std::ceil(metrics.height()) + 2 * pill.verticalPadding())};
}

void ZentoFeedbackButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const QRectF shape = rect();
    if (style_ == ZentoFeedbackButtonStyle::compactIcon) {
        const double radius = ZentoGlassShape::capsuleRadius(shape);
        ZentoGlassShape::fill(painter, shape, radius, toQColor(ZentoGlassTokens::surface2()));
        ZentoGlassShape::innerBorder(painter, shape, radius, toQColor(ZentoGlassTokens::borderSubtle()));
        const double side = QFontMetricsF(compactFont()).height() * 0.9;
        ZentoSymbol::paint(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side),
                           QString::fromLatin1(kSymbolName), toQColor(ZentoGlassTokens::textSecondary()));
        return;
    }
    const ZentoGlassButtonStyle pill(false);
    // The pill gets an empty text because the symbol and the label are placed by hand below.
    pill.paint(painter, shape, QString(), isDown() ? 1.0 : 0.0, isEnabled());
    if (isDown()) {
        // Set after the pill has been painted, so the pressed opacity dims only the symbol and the
        // label.
        painter.setOpacity(ZentoGlassButtonStyle::kPressedOpacity);
    }
    const QFontMetricsF metrics(labelFont());
    const double symbol = metrics.height() * 0.9;
    const double textWidth = std::ceil(metrics.horizontalAdvance(text()));
    const double content = symbol + kLabelGap + textWidth;
    // Centres the content but never starts it inside the pill's padding, should the button be
    // narrower than its hint.
    const double start = std::max(pill.horizontalPadding(), (width() - content) / 2);
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    const double symbolX = rightToLeft ? width() - start - symbol : start;
    // Right to left, the symbol stands at the right and the text before it. With width 200, symbol
    // 14, text 120 and start 30.5, the content is 139 wide: the text runs from 30.5 to 150.5 and
    // the symbol starts at 155.5, which keeps the gap of 5.
    const double textX = rightToLeft ? width() - start - content : start + symbol + kLabelGap;
    const QColor colour = toQColor(ZentoGlassTokens::textPrimary());
    ZentoSymbol::paint(painter, QRectF(symbolX, (height() - symbol) / 2, symbol, symbol), QString::fromLatin1(kSymbolName),
                       colour);
    painter.setFont(labelFont());
    painter.setPen(colour);
    // One unit wider than the measured text, so rounding does not cut the last glyph.
    painter.drawText(QRectF(textX, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     text());
}

} // namespace zentokit
