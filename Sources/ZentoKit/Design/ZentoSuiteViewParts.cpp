/*
 * Supplies small painted widgets and the text measures they share: a label that shrinks, wraps or
 * cuts its text, a glass button with a symbol, a spinner and a capsule gauge. Each one computes
 * its size hint from the same measures it paints with, so a change to one side needs the same
 * change on the other. In the label, one layout routine serves measuring, reading back and
 * painting. The spinner alone changes by itself, through a timer that runs while it is shown.
 */
#include "ZentoKit/Design/ZentoSuiteViewParts.hpp"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QTextLayout>
#include <QTimer>

#include "ZentoKit/Design/ZentoGlassButtonStyle.hpp"
#include "ZentoKit/Design/ZentoGlassShape.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"
#include "ZentoKit/Design/ZentoSymbol.hpp"

namespace zentokit::suiteviews {

namespace {

// Its width is the least a cut label needs, so minimumSizeHint() measures it.
const QChar kEllipsis(0x2026);

// A plain button dims while it is held down.
// The glass label fades as the glass pill does.
constexpr double kDisabledOpacity = 0.5;
// Counted in both sizeHint() and paintEvent() of GlassLabelButton, and only when there is a
// symbol.
constexpr double kGlassSymbolSpacing = 4;

constexpr int kSpinnerSide = 16;
// With one step every 90 ms, eight spokes make a full turn in 720 ms, moving 45 degrees at a time.
constexpr int kSpinnerSpokes = 8;
constexpr int kSpinnerStepMilliseconds = 90;

} // namespace

// Rounds up so that text is not cut by a fraction of a pixel. The tiny subtraction absorbs
// floating-point noise: 42.3 gives 43, but 42.0000000001 gives 42 rather than 43.
int textWidth(const QFont& font, const QString& text) {
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text) - 1e-9));
}

int textHeight(const QFont& font) { return static_cast<int>(std::ceil(QFontMetricsF(font).height() - 1e-9)); }

// --- LineLabel ---------------------------------------------------------------

LineLabel::LineLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
    : QWidget(parent), text_(text), colour_(colour) {
    setFont(font);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Zero and negative counts become 1, which layoutFor() relies on when it compares against
// maxLines_ - 1.
void LineLabel::setMaxLines(int lines) {
    maxLines_ = std::max(1, lines);
    QSizePolicy policy = sizePolicy();
    // A fixed height would hold a wrapping text to its one-line hint.
    policy.setVerticalPolicy(maxLines_ > 1 ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    // Kept in step with hasHeightForWidth(): only a label of several lines has a height that
    // depends on its width.
    policy.setHeightForWidth(maxLines_ > 1);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

// The size hints do not depend on where the text is cut, so a repaint is enough and the layout is
// left alone.
void LineLabel::setElideMode(Qt::TextElideMode mode) {
    elideMode_ = mode;
    update();
}

// A scale of 1 turns shrinking off. It affects single-line labels only, and since the hints use
// the unscaled font, the geometry does not change.
void LineLabel::setMinimumScale(double scale) {
    minimumScale_ = std::clamp(scale, 0.1, 1.0);
    update();
}

int LineLabel::lineHeight() const { return textHeight(font()); }

// Measures the text as one unwrapped line. The spare pixel keeps rounding from cutting the text at
// exactly its hinted width.
QSize LineLabel::sizeHint() const { return {textWidth(font(), text_) + 1, lineHeight()}; }

// For a text 100 wide and an ellipsis 10 wide this gives 11. A text narrower than the ellipsis
// keeps its own width plus 1, as it never needs cutting.
QSize LineLabel::minimumSizeHint() const {
    // Narrower than its text is allowed: the text is then cut.
    return {std::min(textWidth(font(), text_) + 1, textWidth(font(), QString(kEllipsis)) + 1), lineHeight()};
}

bool LineLabel::hasHeightForWidth() const { return maxLines_ > 1; }

// Lays the text out at the given width and counts the lines: three lines of 15 give 45. Empty text
// has no lines but still keeps the height of one.
int LineLabel::heightForWidth(int width) const {
    const auto lines = static_cast<int>(layoutFor(width).lines.size());
    return std::max(1, lines) * lineHeight();
}

// Decides the font and the lines for a width. heightForWidth(), displayedText() and paintEvent()
// all go through here, so the measured, reported and drawn text agree.
LineLabel::Layout LineLabel::layoutFor(double width) const {
    Layout result{font(), {}};
    if (text_.isEmpty()) {
        return result;
    }
    const double available = std::max(0.0, width);
    if (maxLines_ == 1) {
        QString single = text_;
        single.replace(QLatin1Char('\n'), QLatin1Char(' '));
        const double natural = QFontMetricsF(result.font).horizontalAdvance(single);
        if (natural > available && minimumScale_ < 1 && natural > 0) {
            // Shrinks just enough to fit, but not below the minimum. With a natural width of 200
            // and a minimum of 0.8, a width of 180 gives 0.9 and fits; a width of 150 would need
            // 0.75, gets 0.8 and is still about 160 wide.
            const double scale = std::max(minimumScale_, available / natural);
            result.font.setPointSizeF(result.font.pointSizeF() * scale);
        }
        // Measured with the font as scaled above, so text that now fits stays whole and only the
        // remainder is cut.
        result.lines << QFontMetricsF(result.font).elidedText(single, elideMode_, available);
        return result;
    }
    QTextLayout layout(text_, result.font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const QFontMetricsF metrics(result.font);
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(available);
        // With maxLines_ at 2, the first line is stored as wrapped; at the second, one line is
        // already stored, so all the remaining text goes into it and the loop ends. Shorter text
        // runs out of lines before this applies.
        if (static_cast<int>(result.lines.size()) == maxLines_ - 1) {
            // The last line that may be shown carries the rest of the text, cut.
            QString rest = text_.mid(line.textStart());
            rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
            result.lines << metrics.elidedText(rest, elideMode_, available);
            break;
        }
        // Trimming drops the space at which the line was wrapped.
        result.lines << text_.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return result;
}

QString LineLabel::displayedText() const { return layoutFor(width()).lines.join(QLatin1Char('\n')); }

void LineLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setPen(colour_);
    const Layout layout = layoutFor(width());
    painter.setFont(layout.font);
    // Taken from the unscaled font, so a shrunken text stays centred in a line of the usual
    // height.
    const int height = lineHeight();
    const int used = static_cast<int>(layout.lines.size()) * height;
    // Centres the lines as a block: in a height of 40, two lines of 15 start at 5 and 20. If they
    // need more than the height, they start at the top and the overflow falls below.
    double top = std::max(0, (this->height() - used) / 2);
    for (const QString& line : layout.lines) {
        painter.drawText(QRectF(0, top, width(), height), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        top += height;
    }
}

// --- GlassLabelButton ----------------------------------------------------------

GlassLabelButton::GlassLabelButton(const QString& title, const QString& symbol, double symbolPoints, const QFont& font,
                                   bool isActive, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), symbolPoints_(symbolPoints), isActive_(isActive) {
    setText(title);
    setFont(font);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

// The padding comes from the same style that paints the pill. The symbol adds its rounded-up size
// and the gap to the width, while the height is that of the taller of symbol and title.
QSize GlassLabelButton::sizeHint() const {
    const ZentoGlassButtonStyle style(isActive_);
    double width = textWidth(font(), text());
    double height = textHeight(font());
    if (!symbol_.isEmpty()) {
        width += std::ceil(symbolPoints_) + kGlassSymbolSpacing;
        height = std::max(height, std::ceil(symbolPoints_));
    }
    return {static_cast<int>(std::ceil(width + 2 * style.horizontalPadding())),
            static_cast<int>(std::ceil(height + 2 * style.verticalPadding()))};
}

void GlassLabelButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const ZentoGlassButtonStyle style(isActive_);
    const double pressed = isDown() ? 1.0 : 0.0;
    // The style gets an empty title because the symbol and title are drawn below as one centred
    // group.
    style.paint(painter, rect(), QString(), pressed, isEnabled());

    double opacity = 1;
    if (!isEnabled()) {
        opacity *= kDisabledOpacity;
    }
    if (pressed > 0) {
        opacity *= ZentoGlassButtonStyle::kPressedOpacity;
    }
    // Set after the pill is painted, so it fades the symbol and title only. The two factors
    // multiply when both apply.
    painter.setOpacity(opacity);
    const QColor colour = toQColor(ZentoGlassTokens::textPrimary());
    const double symbolSide = symbol_.isEmpty() ? 0 : std::ceil(symbolPoints_);
    const double titleWidth = textWidth(font(), text());
    const double contentWidth = symbolSide + (symbol_.isEmpty() ? 0 : kGlassSymbolSpacing) + titleWidth;
    // Centres symbol, gap and title together: in a width of 100, with 11 + 4 + 45 = 60 of content,
    // drawing starts at 20.
    double x = (width() - contentWidth) / 2.0;
    if (!symbol_.isEmpty()) {
        ZentoSymbol::paint(painter, QRectF(x, (height() - symbolSide) / 2.0, symbolSide, symbolSide), symbol_, colour);
        x += symbolSide + kGlassSymbolSpacing;
    }
    painter.setPen(colour);
    painter.setFont(font());
    painter.drawText(QRectF(x, 0, titleWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     text());
}

// --- BusySpinner -------------------------------------------------------------------

BusySpinner::BusySpinner(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    timer_->setInterval(kSpinnerStepMilliseconds);
    connect(timer_, &QTimer::timeout, this, [this] {
        phase_ = (phase_ + 1) % kSpinnerSpokes;
        update();
    });
}

QSize BusySpinner::sizeHint() const { return {kSpinnerSide, kSpinnerSide}; }

// The timer runs only between show and hide, so a hidden spinner causes no wakeups or repaints.
// The phase is kept, and the turn goes on from where it stopped.
void BusySpinner::showEvent(QShowEvent* event) {
    timer_->start();
    QWidget::showEvent(event);
}

void BusySpinner::hideEvent(QHideEvent* event) {
    timer_->stop();
    QWidget::hideEvent(event);
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double side = std::min(width(), height());
    // Moves the origin to the centre, so that each spoke can be turned around it.
    painter.translate(width() / 2.0, height() / 2.0);
    QPen pen(toQColor(ZentoGlassTokens::textPrimary()));
    pen.setWidthF(side * 0.11);
    pen.setCapStyle(Qt::RoundCap);
    for (int spoke = 0; spoke < kSpinnerSpokes; ++spoke) {
        // The spoke at the phase is brightest; the ones behind it fade.
        const int age = (phase_ - spoke + kSpinnerSpokes) % kSpinnerSpokes;
        QColor colour = pen.color();
        // Age runs from 0 to 7, so the opacity falls from 0.95 to 0.25 and stays above zero. At
        // phase 1, spoke 6 has age (1 - 6 + 8) % 8 = 3 and opacity 0.65.
        colour.setAlphaF(static_cast<float>(0.95 - 0.1 * age));
        QPen spokePen = pen;
        spokePen.setColor(colour);
        painter.setPen(spokePen);
        // Undone after each spoke; otherwise the rotations would add up, since each angle is
        // counted from the top.
        painter.save();
        painter.rotate(360.0 * spoke / kSpinnerSpokes);
        // For a side of 16 the spoke runs from 3.84 to 6.72 off the centre. The round cap adds
        // half the pen width, 0.88, which ends at 7.6, still inside the radius of 8.
        painter.drawLine(QPointF(0, -side * 0.24), QPointF(0, -side * 0.42));
        painter.restore();
    }
}

// --- CapsuleGauge ------------------------------------------------------------------

CapsuleGauge::CapsuleGauge(double fraction, double height, double minimumFill, const QColor& track,
                           const QColor& fillStart, const QColor& fillEnd, QWidget* parent)
    : QWidget(parent), fraction_(fraction), height_(height), minimumFill_(minimumFill), track_(track),
      fillStart_(fillStart), fillEnd_(fillEnd) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(static_cast<int>(std::ceil(height)));
}

double CapsuleGauge::fillWidth(double fraction, double trackWidth, double minimumFill) {
    // NaN is caught first because std::clamp would pass it through.
    const double clamped = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    const double width = std::max(clamped * trackWidth, clamped > 0 ? minimumFill : 0.0);
    // The minimum may exceed a very short track, so the result is held to the track: a minimum of
    // 6 on a track of 4 gives 4. The inner max keeps the upper bound from falling below the lower
    // one.
    return std::clamp(width, 0.0, std::max(0.0, trackWidth));
}

QSize CapsuleGauge::sizeHint() const { return {100, static_cast<int>(std::ceil(height_))}; }

void CapsuleGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF track(0, 0, width(), height_);
    ZentoGlassShape::fill(painter, track, ZentoGlassShape::capsuleRadius(track), track_);
    const double fill = fillWidth(fraction_, width(), minimumFill_);
    if (fill <= 0) {
        return;
    }
    const QRectF bar(0, 0, fill, height_);
    // Spans the filled bar rather than the whole track, so the end colour is reached at the tip of
    // the fill whatever the fraction.
    QLinearGradient gradient(bar.topLeft(), bar.topRight());
    gradient.setColorAt(0, fillStart_);
    gradient.setColorAt(1, fillEnd_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawPath(ZentoGlassShape::capsule(bar));
}

} // namespace zentokit::suiteviews
