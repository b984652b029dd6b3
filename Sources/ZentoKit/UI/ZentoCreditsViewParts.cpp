/*
 * Builds the small Qt widgets that the credits views are assembled from, plus helpers for strings
 * and labels. Some are composed of labels and layouts; others keep their content in fields and
 * paint it themselves, so their setters ask for new geometry or a repaint. For those, the size
 * hint and the paint code measure with the same fonts, gaps and paddings and have to change
 * together. The spinner's static functions serve both the standalone spinner and the button: the
 * timer advances a phase held by the widget, and the paint function turns that phase into spokes.
 */
#include "ZentoKit/UI/ZentoCreditsViewParts.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "ZentoKit/Design/ZentoFlowLayout.hpp"
#include "ZentoKit/Design/ZentoFont.hpp"
#include "ZentoKit/Design/ZentoGlassShape.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"
#include "ZentoKit/Design/ZentoSymbol.hpp"
#include "ZentoKit/Design/ZentoViewBuilding.hpp"

namespace zentokit {

namespace {

// The phase counts through the spokes, so a full turn takes 12 steps of 80 ms, or 960 ms.
constexpr int kSpinnerSpokes = 12;
constexpr int kSpinnerStepMilliseconds = 80;
constexpr double kCreditsDisabledOpacity = 0.5;
constexpr double kIconGap = 6;
constexpr double kErrorBannerRadius = 8;
constexpr double kErrorBannerFillOpacity = 0.16;
constexpr double kBalanceCardRadius = 10;
constexpr double kBalanceCardPadding = 10;

} // namespace

// Decodes UTF-8 using the string's own length, so an embedded zero byte doesn't cut the text
// short.
QString toQString(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* zentoCreditsLabel(const QString& text, const QFont& font, const QColor& colour, bool wraps, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    // Plain text stops QLabel from guessing the format, so text that happens to contain markup is
    // shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wraps);
    zentoSetLabelColour(*label, colour);
    if (wraps) {
        // The vertical Minimum policy makes the size hint the lower bound, so a layout may stretch
        // wrapped text but not squash its lines.
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    }
    return label;
}

// Changes only the WindowText role on a copy of the label's palette and sets the copy back; the
// other roles keep their values.
void zentoSetLabelColour(QLabel& label, const QColor& colour) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, colour);
    label.setPalette(palette);
}

// --- Divider ----------------------------------------------------------------------

ZentoDivider::ZentoDivider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ZentoDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), toQColor(ZentoGlassTokens::borderSubtle()));
}

// --- Spinner ----------------------------------------------------------------------

QTimer* ZentoSpinner::stepTimer(QWidget* owner, int& phase) {
    // The timer is a child of the owner and is returned stopped; the caller decides when it runs.
    // The lambda keeps a reference to the phase, which therefore has to live as long as the owner,
    // as a member of it does.
    auto* timer = new QTimer(owner);
    timer->setInterval(kSpinnerStepMilliseconds);
    QObject::connect(timer, &QTimer::timeout, owner, [&phase, owner] {
        // Wraps from 11 back to 0, which keeps the phase a valid spoke index.
        phase = (phase + 1) % kSpinnerSpokes;
        owner->update();
    });
    return timer;
}

// Starts or stops the timer only on a real change and returns whether there was one, so callers
// can skip layout and painting. Without the early return, a repeated request to turn would restart
// the running interval and hold back the next step.
bool ZentoSpinner::setTurning(QTimer& timer, bool& turning, bool wanted) {
    if (wanted == turning) {
        return false;
    }
    turning = wanted;
    if (wanted) {
        timer.start();
    } else {
        timer.stop();
    }
    return true;
}

ZentoSpinner::ZentoSpinner(double diameter, QWidget* parent)
    : QWidget(parent), diameter_(diameter), timer_(ZentoSpinner::stepTimer(this, phase_)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize ZentoSpinner::sizeHint() const { return {ceilInt(diameter_), ceilInt(diameter_)}; }

// Static and free of widget state, so the button can draw the same spinner inside its own paint
// event. Save and restore keep the pen and render hint from leaking into the caller's painter.
void ZentoSpinner::paint(QPainter& painter, const QRectF& rect, const QColor& colour, int phase) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double side = std::min(rect.width(), rect.height());
    const QPointF centre = rect.center();
    const double outer = side / 2;
    const double inner = outer * 0.45;
    QPen pen(colour);
    // A ninth of the side, but at least one unit so that tiny spinners stay visible.
    pen.setWidthF(std::max(1.0, side / 9));
    pen.setCapStyle(Qt::RoundCap);
    for (int spoke = 0; spoke < kSpinnerSpokes; ++spoke) {
        // The spoke at the phase is brightest; the ones behind it fade.
        const int age = (phase - spoke + kSpinnerSpokes) % kSpinnerSpokes;
        QColor shade = colour;
        // Opacity falls evenly with age, from full at 0 to a quarter at 11, on top of the colour's
        // own alpha. With phase 3, spoke 3 has age 0, spoke 2 has age 1 and spoke 4 has age 11;
        // adding the spoke count before the modulo keeps that last case from going negative.
        shade.setAlphaF(colour.alphaF() * (1.0 - 0.75 * age / (kSpinnerSpokes - 1)));
        pen.setColor(shade);
        painter.setPen(pen);
        // Subtracting a quarter turn puts spoke 0 at the top. Since y grows downwards, higher
        // spokes follow clockwise: spoke 3 points right.
        const double angle = spoke * 2 * std::numbers::pi / kSpinnerSpokes - std::numbers::pi / 2;
        // The outer end stops half a pen width early because the round cap extends past it. For a
        // side of 18 the pen is 2 wide, the line runs from 4.05 to 8, and the cap ends at the
        // radius of 9.
        painter.drawLine(centre + QPointF(std::cos(angle) * inner, std::sin(angle) * inner),
                         centre + QPointF(std::cos(angle) * (outer - pen.widthF() / 2),
                                          std::sin(angle) * (outer - pen.widthF() / 2)));
    }
    painter.restore();
}

void ZentoSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), toQColor(ZentoGlassTokens::textSecondary()), phase_);
}

void ZentoSpinner::showEvent(QShowEvent* event) {
    // Turning is tied to visibility here, so a hidden spinner causes no timer wake-ups. The phase
    // isn't reset and continues where it stopped.
    timer_->start();
    QWidget::showEvent(event);
}

void ZentoSpinner::hideEvent(QHideEvent* event) {
    timer_->stop();
    QWidget::hideEvent(event);
}

// --- Disclosure row ------------------------------------------------------------------

ZentoDisclosureRow::ZentoDisclosureRow(Look look, QWidget* parent) : QAbstractButton(parent), look_(std::move(look)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
}

// The main text lives in the base class, which also exposes it as the button's text; the chevron
// and trailing text are fields of this class, so new geometry and a repaint are requested here for
// them.
void ZentoDisclosureRow::setContent(const QString& chevron, const QString& text, const QString& trailing) {
    chevron_ = chevron;
    trailing_ = trailing;
    setText(text);
    updateGeometry();
    update();
}

// Adds up chevron, gap and text, plus another gap and the trailing text if there is one. A chevron
// of 10, spacing of 6, text of 80 and trailing text of 30 give 132. The height is that of the
// tallest part.
QSize ZentoDisclosureRow::sizeHint() const {
    const QFontMetricsF metrics(look_.font);
    double width = look_.chevronPoints + look_.spacing + metrics.horizontalAdvance(text());
    double height = std::max(look_.chevronPoints, metrics.height());
    if (!trailing_.isEmpty()) {
        const QFontMetricsF trailingMetrics(look_.trailingFont);
        width += look_.spacing + trailingMetrics.horizontalAdvance(trailing_);
        height = std::max(height, trailingMetrics.height());
    }
    return {ceilInt(width), ceilInt(height)};
}

// Lets a layout shrink the row down to the chevron column, since the painted text can be elided,
// while the full height is kept.
QSize ZentoDisclosureRow::minimumSizeHint() const {
    return {ceilInt(look_.chevronPoints + look_.spacing), sizeHint().height()};
}

void ZentoDisclosureRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const double middle = height() / 2.0;
    ZentoSymbol::paint(painter, QRectF(0, middle - look_.chevronPoints / 2, look_.chevronPoints, look_.chevronPoints),
                       chevron_, look_.chevronColour);
    double right = width();
    // The trailing text is placed first, flush right, because the main text gets only what
    // remains. In a row 200 wide with trailing text of 30, spacing of 6 and a chevron of 10, the
    // main text runs from 16 to 164.
    if (!trailing_.isEmpty()) {
        const QFontMetricsF metrics(look_.trailingFont);
        const double trailingWidth = std::ceil(metrics.horizontalAdvance(trailing_));
        painter.setFont(look_.trailingFont);
        painter.setPen(look_.trailingColour);
        painter.drawText(QRectF(right - trailingWidth, 0, trailingWidth, height()), Qt::AlignVCenter | Qt::AlignRight,
                         trailing_);
        right -= trailingWidth + look_.spacing;
    }
    const double left = look_.chevronPoints + look_.spacing;
    const QFontMetricsF metrics(look_.font);
    painter.setFont(look_.font);
    painter.setPen(look_.textColour);
    // Clamping to zero covers a row too narrow for the trailing text, where the right edge would
    // fall left of the text's start.
    painter.drawText(QRectF(left, 0, std::max(0.0, right - left), height()), Qt::AlignVCenter | Qt::AlignLeft,
                     metrics.elidedText(text(), Qt::ElideRight, std::max(0.0, right - left)));
}

// The whole row reacts to a click, including the empty stretch between the two texts.
bool ZentoDisclosureRow::hitButton(const QPoint& pos) const { return rect().contains(pos); }

// --- Icon and text button ---------------------------------------------------------------

ZentoIconTextButton::ZentoIconTextButton(const QString& text, std::unique_ptr<ZentoButtonStyle> style,
                                         QColor textColour, std::optional<QFont> font, QWidget* parent)
    : QAbstractButton(parent), style_(std::move(style)), textColour_(textColour), font_(std::move(font)),
      timer_(ZentoSpinner::stepTimer(this, phase_)) {
    setText(text);
    setAttribute(Qt::WA_TranslucentBackground);
    // With a fixed policy the layout follows the size hint, so each setter that can change the
    // hint has to call updateGeometry.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void ZentoIconTextButton::setSymbol(const QString& symbolName) {
    if (symbolName == symbol_) {
        return;
    }
    symbol_ = symbolName;
    updateGeometry();
    update();
}

// While spinning, the spinner takes the symbol's place, but the symbol name is kept and shows
// again afterwards. The two differ in size, so the geometry is refreshed as well.
void ZentoIconTextButton::setSpinning(bool spinning) {
    if (!ZentoSpinner::setTurning(*timer_, spinning_, spinning)) {
        return;
    }
    updateGeometry();
    update();
}

// Takes ownership and destroys the previous style. The new one must not be null, because measuring
// and painting dereference it.
void ZentoIconTextButton::setButtonStyle(std::unique_ptr<ZentoButtonStyle> style) {
    style_ = std::move(style);
    updateGeometry();
    update();
}

// A font given at construction wins; otherwise the current style's font applies, so replacing the
// style can change the text size.
QFont ZentoIconTextButton::labelFont() const { return font_ ? *font_ : style_->font(); }

// Zero means no decoration, and callers then leave out the gap too. A spinner is 10 wide; a symbol
// is 0.8 of the font height, so 12 for a height of 15.
double ZentoIconTextButton::decorationSide() const {
    if (spinning_) {
        return 10;
    }
    return symbol_.isEmpty() ? 0 : QFontMetricsF(labelFont()).height() * 0.8;
}

QSize ZentoIconTextButton::sizeHint() const {
    const QFontMetricsF metrics(labelFont());
    const double side = decorationSide();
    // Text of 60, a symbol of 12, the gap of 6 and horizontal padding of 14 on both sides give 60
    // + 18 + 28 = 106.
    const double width = std::ceil(metrics.horizontalAdvance(text())) + (side > 0 ? side + kIconGap : 0) +
                         2 * style_->horizontalPadding();
    const double height = std::ceil(metrics.height()) + 2 * style_->verticalPadding();
    return {ceilInt(width), ceilInt(height)};
}

QSize ZentoIconTextButton::minimumSizeHint() const { return sizeHint(); }

void ZentoIconTextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // The style draws the pill; the label is drawn here, after the decoration.
    style_->paint(painter, rect(), QString(), isDown() ? 1.0 : 0.0, isEnabled());
    painter.save();
    if (!isEnabled()) {
        // Fades only the decoration and label. The background is already drawn at this point, and
        // the style was told the enabled state itself.
        painter.setOpacity(kCreditsDisabledOpacity);
    }
    const QFontMetricsF metrics(labelFont());
    const double side = decorationSide();
    const double textWidth = std::ceil(metrics.horizontalAdvance(text()));
    const double contentWidth = textWidth + (side > 0 ? side + kIconGap : 0);
    // Centres decoration and text as one group, but never starts left of the padding, so content
    // that is too wide loses its end and not its beginning.
    double x = std::max(style_->horizontalPadding(), (width() - contentWidth) / 2);
    const double middle = height() / 2.0;
    if (spinning_) {
        ZentoSpinner::paint(painter, QRectF(x, middle - side / 2, side, side), textColour_, phase_);
        x += side + kIconGap;
    } else if (side > 0) {
        ZentoSymbol::paint(painter, QRectF(x, middle - side / 2, side, side), symbol_, textColour_);
        x += side + kIconGap;
    }
    painter.setFont(labelFont());
    painter.setPen(textColour_);
    // What is left up to the right padding. At the hinted width of 106 with padding 14, a symbol
    // of 12 and the gap of 6, x is 32 and exactly the 60 the text needs remains; anything less
    // elides it.
    const double available = std::max(0.0, width() - style_->horizontalPadding() - x);
    painter.drawText(QRectF(x, 0, available, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     metrics.elidedText(text(), Qt::ElideRight, available));
    painter.restore();
}

void ZentoIconTextButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // Painting depends on the enabled state, so a change of it needs a repaint.
        update();
    }
    QAbstractButton::changeEvent(event);
}

// --- Error banner ---------------------------------------------------------------------------

ZentoCreditsErrorBanner::ZentoCreditsErrorBanner(double textPoints, double padding, QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    // Layout margins are whole pixels, so the padding is rounded to the nearest one.
    const int inset = static_cast<int>(std::lround(padding));
    row->setContentsMargins(inset, inset, inset, inset);
    row->setSpacing(6);
    auto* symbol = new ZentoSymbol(QStringLiteral("exclamationmark.triangle.fill"),
                                   toQColor(ZentoGlassTokens::warning()), 11);
    symbol->setContentsMargins(0, 1, 0, 0);
    auto* symbolBox = new QVBoxLayout;
    symbolBox->setContentsMargins(0, 1, 0, 0);
    symbolBox->addWidget(symbol);
    // The stretch below the symbol holds it at the top, beside the first line, when the message
    // wraps over several lines.
    symbolBox->addStretch();
    row->addLayout(symbolBox);
    label_ = zentoCreditsLabel(QString(), ZentoFont::system(textPoints), toQColor(ZentoGlassTokens::textPrimary()), true);
    // The stretch factor gives the label the width the symbol leaves free.
    row->addWidget(label_, 1, Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

// The label itself stores the message, and message() reads it back from there.
void ZentoCreditsErrorBanner::setMessage(const QString& message) { label_->setText(message); }

QString ZentoCreditsErrorBanner::message() const { return label_->text(); }

void ZentoCreditsErrorBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ZentoGlassShape::fill(painter, rect(), kErrorBannerRadius,
                          toQColor(ZentoGlassTokens::danger().withOpacity(kErrorBannerFillOpacity)));
}

// --- Balance rows -------------------------------------------------------------------------------

ZentoCreditsBalanceView::ZentoCreditsBalanceView(Look look, QWidget* parent) : QWidget(parent), look_(look) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    // Without decoration there is no inset, and paintEvent draws no card, so the rows line up with
    // the surrounding content.
    const int inset = look.decorated ? static_cast<int>(kBalanceCardPadding) : 0;
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(static_cast<int>(std::lround(look.rowSpacing)));

    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    amount_ = zentoCreditsLabel(QString(), ZentoFont::system(look.amountPoints, ZentoFontWeight::bold, ZentoFontDesign::rounded),
                                toQColor(ZentoGlassTokens::textPrimary()));
    dollar_ = zentoCreditsLabel(QString(), ZentoFont::system(look.dollarPoints), toQColor(ZentoGlassTokens::textSecondary()));
    // Baseline alignment makes the two amounts sit on one line of text despite their separate
    // point sizes.
    first->addWidget(amount_, 0, Qt::AlignBaseline);
    first->addWidget(dollar_, 0, Qt::AlignBaseline);
    first->addStretch();
    column->addLayout(first);

    // A widget rather than a bare layout, so that the whole row can be hidden at once. It gets its
    // parent when it is added to the column.
    secondRow_ = new QWidget;
    auto* second = new QHBoxLayout(secondRow_);
    second->setContentsMargins(0, 0, 0, 0);
    second->setSpacing(6);
    // Eliding in the middle keeps both the start of the address and the end of its domain
    // readable.
    email_ = new ZentoElidedLabel(Qt::ElideMiddle);
    email_->setFont(ZentoFont::system(11.5));
    zentoSetLabelColour(*email_, toQColor(ZentoGlassTokens::textSecondary()));
    held_ = zentoCreditsLabel(QString(), ZentoFont::system(10.5), toQColor(ZentoGlassTokens::textMuted()));
    second->addWidget(email_);
    second->addWidget(held_);
    second->addStretch(1);
    column->addWidget(secondRow_);
}

void ZentoCreditsBalanceView::setModel(const ZentoCreditsBalanceModel& model) {
    amount_->setText(toQString(model.amountText));
    dollar_->setText(toQString(model.dollarText));
    const QString email = toQString(model.email);
    email_->setFullText(email);
    email_->setVisible(!email.isEmpty());
    held_->setText(toQString(model.heldText));
    held_->setVisible(!model.heldText.empty());
    // The row stays as long as either part has text. With both empty it is hidden, so the column
    // leaves no gap under the amounts.
    secondRow_->setVisible(!email.isEmpty() || !model.heldText.empty());
}

void ZentoCreditsBalanceView::paintEvent(QPaintEvent*) {
    if (!look_.decorated) {
        return;
    }
    QPainter painter(this);
    ZentoGlassShape::fill(painter, rect(), kBalanceCardRadius, toQColor(ZentoGlassTokens::surface1()));
    ZentoGlassShape::innerBorder(painter, rect(), kBalanceCardRadius, toQColor(ZentoGlassTokens::borderSubtle()));
}

// --- Flow row ----------------------------------------------------------------------------------

ZentoFlowRow::ZentoFlowRow(double spacing, double lineSpacing, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* flow = new ZentoFlowLayout(spacing, lineSpacing, this);
    flow->setContentsMargins(0, 0, 0, 0);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The number of lines depends on the width, so parent layouts have to ask for the height that
    // goes with a given width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Relies on the flow layout the constructor attached to this widget; adding also makes the row the
// widget's parent.
void ZentoFlowRow::add(QWidget* widget) { layout()->addWidget(widget); }

// --- Dot ------------------------------------------------------------------------------------------

ZentoDot::ZentoDot(double diameter, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Rounded up to whole pixels, so a fractional diameter gives a slightly larger dot and not a
    // clipped one.
    setFixedSize(ceilInt(diameter), ceilInt(diameter));
}

void ZentoDot::setColour(const QColor& colour) {
    colour_ = colour;
    update();
}

void ZentoDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Without a pen the ellipse is only filled; an outline would straddle the edge and be cut off
    // by the widget's bounds.
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour_);
    painter.drawEllipse(QRectF(rect()));
}

} // namespace zentokit
