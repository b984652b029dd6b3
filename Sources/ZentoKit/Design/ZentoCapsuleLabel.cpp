/*
 * Draws one line of text over a rounded fill and derives its size from that text, the font and the
 * padding. setContent replaces text and colours together, then triggers both a new layout and a
 * repaint.
 */
#include "ZentoKit/Design/ZentoCapsuleLabel.hpp"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "ZentoKit/Design/ZentoGlassShape.hpp"

namespace zentokit {

ZentoCapsuleLabel::ZentoCapsuleLabel(const QFont& font, double horizontalPadding, double verticalPadding, double radius,
                                     QWidget* parent)
    : QWidget(parent), font_(font), horizontalPadding_(horizontalPadding), verticalPadding_(verticalPadding),
      radius_(radius) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Fixed in both directions, so a layout keeps the label at its sizeHint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ZentoCapsuleLabel::setContent(const QString& text, const QColor& textColour, const QColor& fill,
                                   const QColor& border) {
    text_ = text;
    textColour_ = textColour;
    fill_ = fill;
    border_ = border;
    // The size hint depends on the text, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize ZentoCapsuleLabel::sizeHint() const {
    const QFontMetricsF metrics(font_);
    // Rounded up after the padding is added: an advance of 40.3 with padding 8 gives 57.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_) + 2 * horizontalPadding_)),
            static_cast<int>(std::ceil(metrics.height() + 2 * verticalPadding_))};
}

void ZentoCapsuleLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    ZentoGlassShape::fill(painter, rect(), radius_, fill_);
    // A default-constructed QColor is invalid, which is how setContent's default means no border.
    if (border_.isValid()) {
        ZentoGlassShape::innerBorder(painter, rect(), radius_, border_);
    }
    painter.setFont(font_);
    painter.setPen(textColour_);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text_);
}

} // namespace zentokit
