/*
 * Builds a capsule-shaped message strip: a tinted symbol beside a label in a row, over a dark
 * translucent fill with a thin border and a soft shadow. The constructor sets up all the parts and
 * picks symbol and colour by whether it is an error; painting draws only the background, since
 * symbol and text are child widgets that paint on top of it.
 */
#include "ZentoKit/Design/ZentoToastBanner.hpp"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "ZentoKit/Design/ZentoFont.hpp"
#include "ZentoKit/Design/ZentoGlassShape.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"
#include "ZentoKit/Design/ZentoSymbol.hpp"

namespace zentokit {

namespace {

const QString kErrorSymbol = QStringLiteral("exclamationmark.triangle.fill");
const QString kSuccessSymbol = QStringLiteral("checkmark.circle.fill");
constexpr double kSymbolPoints = 14;
constexpr int kToastItemSpacing = 8;
constexpr int kToastHorizontalPadding = 16;
constexpr int kToastVerticalPadding = 10;
constexpr double kToastFillOpacity = 0.84;
constexpr double kShadowOpacity = 0.35;
constexpr double kShadowBlur = 12;
constexpr double kShadowOffsetY = 4;

// Asks for its whole message on one line and wraps only when the toast is
// given less room (a plain word-wrapping label guesses a narrower width).
class MessageLabel : public QLabel {
public:
    using QLabel::QLabel;

    // Measures the message unwrapped and asks for one pixel more. A text 200 pixels wide hints at
    // 201, and the row adds 14 for the symbol, 8 for spacing and 32 for padding, so the toast asks
    // for 255.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        const QRect line = metrics.boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), Qt::TextSingleLine,
                                                text());
        return {line.width() + 1, metrics.height()};
    }
    // A minimum width of 0 lets the layout squeeze the label below its hint, which is when word
    // wrap takes effect.
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }
};

} // namespace

ZentoToastBanner::ZentoToastBanner(const QString& message, bool isError, QWidget* parent)
    : QWidget(parent), isError_(isError) {
    // Keeps the corners outside the capsule see-through instead of filled with a window
    // background.
    setAttribute(Qt::WA_TranslucentBackground);

    const ZentoColor& symbolColour = isError ? ZentoGlassTokens::warning() : ZentoGlassTokens::success();
    symbol_ = new ZentoSymbol(isError ? kErrorSymbol : kSuccessSymbol, toQColor(symbolColour), kSymbolPoints, this);

    label_ = new MessageLabel(message, this);
    // A label otherwise guesses the format, and a message that looks like HTML would be rendered
    // instead of shown as written.
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setFont(ZentoFont::textStyle(ZentoTextStyle::callout, ZentoFontWeight::medium));
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label_->setPalette(palette);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kToastHorizontalPadding, kToastVerticalPadding, kToastHorizontalPadding,
                            kToastVerticalPadding);
    row->setSpacing(kToastItemSpacing);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    // The stretch of 1 gives spare width to the label, while the symbol has a fixed size policy
    // and keeps its own.
    row->addWidget(label_, 1, Qt::AlignVCenter);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(toQColor(ZentoColor::black(kShadowOpacity)));
    shadow->setBlurRadius(kShadowBlur);
    shadow->setOffset(0, kShadowOffsetY);
    // The widget takes ownership of the effect, which works on the widget as drawn, children
    // included, so the shadow follows the capsule and not the rectangle around it.
    setGraphicsEffect(shadow);
}

QString ZentoToastBanner::message() const { return label_->text(); }

void ZentoToastBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF shape = rect();
    const double radius = ZentoGlassShape::capsuleRadius(shape);
    // The border goes on after the fill and uses the same shape and radius, so the two outlines
    // match; swapped, the fill would cover the border.
    ZentoGlassShape::fill(painter, shape, radius, toQColor(ZentoColor::black(kToastFillOpacity)));
    ZentoGlassShape::innerBorder(painter, shape, radius, toQColor(ZentoGlassTokens::borderSubtle()));
}

} // namespace zentokit
