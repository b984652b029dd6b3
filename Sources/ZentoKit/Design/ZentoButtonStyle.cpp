/*
 * Measures, shortens and draws a button's label using the font and padding that a concrete style
 * supplies, leaving the pill itself to that style's paint.
 */
#include "ZentoKit/Design/ZentoButtonStyle.hpp"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

namespace zentokit {

QSizeF ZentoButtonStyle::sizeFor(const QString& label) const {
    const QFontMetricsF metrics(font());
    // Rounded up so that a fractional advance still fits.
    const double textWidth = std::ceil(metrics.horizontalAdvance(label));
    const double textHeight = std::ceil(metrics.height());
    return {textWidth + 2 * horizontalPadding(), textHeight + 2 * verticalPadding()};
}

QString ZentoButtonStyle::displayedLabel(const QString& label, double width) const {
    const QFontMetricsF metrics(font());
    QString singleLine = label;
    singleLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Takes the full pill width and removes the padding itself: 100 wide with padding 12 leaves 76
    // for text.
    return metrics.elidedText(singleLine, Qt::ElideRight, std::max(0.0, width - 2 * horizontalPadding()));
}

void ZentoButtonStyle::paintLabel(QPainter& painter, const QRectF& rect, const QString& label,
                                  const QColor& colour) const {
    if (label.isEmpty()) {
        return;
    }
    const QRectF textRect = rect.adjusted(horizontalPadding(), verticalPadding(), -horizontalPadding(),
                                          -verticalPadding());
    painter.save();
    painter.setFont(font());
    painter.setPen(colour);
    // Passes the whole rect's width, since textRect's would have the padding taken off twice.
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, displayedLabel(label, rect.width()));
    painter.restore();
}

} // namespace zentokit
