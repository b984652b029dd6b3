#include "ZentoKit/Design/ZentoAppEmblem.hpp"

#include <cmath>

#include <QPainter>

#include "ZentoKit/Design/ZentoEmblemRenderer.hpp"

namespace zentokit {

namespace {

// Emblems are asked at two device pixels per point.
constexpr double kEmblemScale = 2;

} // namespace

int squareSide(double size) {
    if (!std::isfinite(size) || size <= 0) {
        return 0;
    }
    return static_cast<int>(std::ceil(std::min(size, double(QWIDGETSIZE_MAX))));
}

ZentoAppEmblem::ZentoAppEmblem(ZentoAppIdentity app, double size, bool asTemplate, QWidget* parent)
    : QWidget(parent), app_(app), size_(size), asTemplate_(asTemplate) {
    setFixedSize(squareSide(size), squareSide(size));
    setAttribute(Qt::WA_TranslucentBackground);
}

void ZentoAppEmblem::paintEmblem(QPainter& painter, const QRectF& frame, ZentoAppIdentity app, double size,
                                 bool asTemplate, const QColor& tint) {
    if (frame.isEmpty()) {
        return;
    }
    const auto emblem = ZentoEmblemRenderer::image(app, size, kEmblemScale, asTemplate);
    if (!emblem) {
        return;
    }
    QImage shown = *emblem->bitmap;
    if (emblem->isTemplate) {
        // Only the mask's coverage is kept; the colour comes from around it.
        shown = shown.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter tinting(&shown);
        tinting.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tinting.fillRect(shown.rect(), tint);
    }
    shown.setDevicePixelRatio(emblem->devicePixelRatio());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The bitmap is square: scaled to fit is the whole frame.
    painter.drawImage(frame, shown);
    painter.restore();
}

void ZentoAppEmblem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!(size_ > 0)) {
        return;
    }
    const double side = std::min({size_, double(width()), double(height())});
    const QRectF frame((width() - side) / 2, (height() - side) / 2, side, side);
    paintEmblem(painter, frame, app_, size_, asTemplate_, palette().color(QPalette::WindowText));
}

} // namespace zentokit
