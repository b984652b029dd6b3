/*
 * Paints a push button that is either a symbol or, while busy, a spinner, and leaves click
 * handling to QAbstractButton. The spinner's phase and timer are set up through ZentoSpinner, and
 * the paint code reads the phase each time it draws.
 */
#include "ZentoKit/Design/ZentoSymbolButton.hpp"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QTimer>

#include "ZentoKit/Design/ZentoSymbol.hpp"
#include "ZentoKit/UI/ZentoCreditsViewParts.hpp"

namespace zentokit {

namespace {

constexpr double kPressedOpacity = 0.55;
constexpr double kSymbolDisabledOpacity = 0.5;
// The mini spinner shown while busy.
constexpr double kSymbolSpinnerSide = 10;

} // namespace

// The timer is made from phase_, which the class declares earlier and so has its starting value by
// then; keep that order of members.
ZentoSymbolButton::ZentoSymbolButton(const QString &symbolName, double points, const QColor &colour,
                                     QWidget *parent, double inset)
    : QAbstractButton(parent), symbol_(symbolName), points_(points), colour_(colour), inset_(inset),
      timer_(ZentoSpinner::stepTimer(this, phase_)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

// A repaint is asked for only when setTurning returns true.
void ZentoSymbolButton::setSpinning(bool spinning) {
    if (ZentoSpinner::setTurning(*timer_, spinning_, spinning)) {
        update();
    }
}

// Rounded up so that a fractional size is not clipped: 13.5 points with an inset of 2 gives 17.5,
// so 18.
QSize ZentoSymbolButton::sizeHint() const {
    const int side = static_cast<int>(std::ceil(points_ + 2 * inset_));
    return {side, side};
}

void ZentoSymbolButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (spinning_) {
        ZentoSpinner::paint(painter,
                            QRectF((width() - kSymbolSpinnerSide) / 2, (height() - kSymbolSpinnerSide) / 2,
                                   kSymbolSpinnerSide, kSymbolSpinnerSide),
                            colour_, phase_);
        // Leaves before the opacity is chosen, so a spinner is drawn at full strength even on a
        // disabled button.
        return;
    }
    if (!isEnabled()) {
        painter.setOpacity(kSymbolDisabledOpacity);
    } else if (isDown()) {
        painter.setOpacity(kPressedOpacity);
    }
    // Extra room does not enlarge the symbol, but too little shrinks it: at 14 points, a 30 x 30
    // button draws 14 x 14 at offset 8, and a 10 x 10 button draws 10 x 10.
    const double side = std::min({static_cast<double>(width()), static_cast<double>(height()), points_});
    ZentoSymbol::paint(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side), symbol_,
                       colour_);
}

} // namespace zentokit
