#include "ZentoKit/Design/ZentoFilledPanel.hpp"

#include <QPainter>

#include "ZentoKit/Design/ZentoGlassShape.hpp"

namespace zentokit {

ZentoFilledPanel::ZentoFilledPanel(QColor fill, double radius, QColor border, QWidget* parent)
    : QWidget(parent), fill_(fill), radius_(radius), border_(border) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void ZentoFilledPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    ZentoGlassShape::fill(painter, rect(), radius_, fill_);
    if (border_.isValid()) {
        ZentoGlassShape::innerBorder(painter, rect(), radius_, border_);
    }
}

} // namespace zentokit
