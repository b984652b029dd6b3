/*
 * Keeps the full string apart from what QLabel holds and shortens it anew when the text or the
 * width changes, so widening brings letters back. The size hints measure the full string as well,
 * so a squeezed label still asks for its ideal width.
 */
#include "ZentoKit/Design/ZentoElidedLabel.hpp"

#include <algorithm>

#include <QFontMetricsF>
#include <QPalette>

#include "ZentoKit/Design/ZentoViewBuilding.hpp"

namespace zentokit {

ZentoElidedLabel::ZentoElidedLabel(Qt::TextElideMode mode, QWidget *parent) : QLabel(parent), mode_(mode) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

ZentoElidedLabel::ZentoElidedLabel(Qt::TextElideMode mode, const QFont &font, const QColor &colour,
                                   QWidget *parent)
    : ZentoElidedLabel(mode, parent) {
    setFont(font);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, colour);
    setPalette(colours);
}

void ZentoElidedLabel::setFullText(const QString &text) {
    fullText_ = text;
    elide();
    updateGeometry();
}

QSize ZentoElidedLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Rounding up and one spare pixel keep a label at its ideal width from being elided over a
    // fraction.
    return {ceilInt(metrics.horizontalAdvance(fullText_)) + 1, ceilInt(metrics.height())};
}

QSize ZentoElidedLabel::minimumSizeHint() const {
    const QFontMetricsF metrics(font());
    // A text narrower than the sample, such as "i", asks only for its own width.
    return {std::min(sizeHint().width(), ceilInt(metrics.horizontalAdvance(QStringLiteral("M…")))),
            ceilInt(metrics.height())};
}

void ZentoElidedLabel::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    elide();
}

void ZentoElidedLabel::elide() {
    const QString shown = QFontMetricsF(font()).elidedText(fullText_, mode_, width());
    setToolTip(shown == fullText_ ? QString() : fullText_);
    setText(shown);
}

} // namespace zentokit
