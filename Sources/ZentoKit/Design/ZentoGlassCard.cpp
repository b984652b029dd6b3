/*
 * Holds one content widget in a layout whose margins are the padding, and paints the card's fill
 * and then its border behind it.
 */
#include "ZentoKit/Design/ZentoGlassCard.hpp"

#include <cmath>

#include <QPainter>
#include <QVBoxLayout>

#include "ZentoKit/Design/ZentoGlassShape.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoQtColor.hpp"

namespace zentokit {

ZentoGlassCard::ZentoGlassCard(QWidget* content, double padding, double cornerRadius, QWidget* parent)
    : QWidget(parent), content_(content), padding_(padding), cornerRadius_(cornerRadius) {
    auto* layout = new QVBoxLayout(this);
    // Layout margins are whole pixels, so a padding of 12.5 gives margins of 13, while padding()
    // still reports 12.5.
    const int margin = static_cast<int>(std::lround(padding));
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(0);
    if (content_ != nullptr) {
        // Adding the content to the layout makes it a child of the card, which is how the card
        // comes to own it.
        layout->addWidget(content_);
    }
}

void ZentoGlassCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF shape = rect();
    ZentoGlassShape::fill(painter, shape, cornerRadius_, toQColor(ZentoGlassTokens::surface1()));
    ZentoGlassShape::innerBorder(painter, shape, cornerRadius_, toQColor(ZentoGlassTokens::borderSubtle()));
}

} // namespace zentokit
