#include "ZentoKit/Design/ZentoFlowLayout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QWidget>

namespace zentokit {

namespace {

// How far a placed child may pass the right edge and still stay on its line.
constexpr double kPlacementTolerance = 0.5;

int roundUp(double value) { return static_cast<int>(std::ceil(value - 1e-9)); }

} // namespace

ZentoFlowLayout::ZentoFlowLayout(double spacing, double lineSpacing, QWidget* parent)
    : ZentoItemListLayout(parent), spacing_(spacing), lineSpacing_(lineSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

void ZentoFlowLayout::setItemSpacing(double spacing) {
    spacing_ = spacing;
    invalidate();
}

void ZentoFlowLayout::setLineSpacing(double lineSpacing) {
    lineSpacing_ = lineSpacing;
    invalidate();
}

QSizeF ZentoFlowLayout::sizeThatFits(const std::vector<QSizeF>& sizes, std::optional<double> proposedWidth,
                                     double spacing, double lineSpacing) {
    const double maxWidth = proposedWidth.value_or(std::numeric_limits<double>::infinity());
    double x = 0;
    double y = 0;
    double lineHeight = 0;
    double widest = 0;
    for (const QSizeF& size : sizes) {
        if (x > 0 && x + size.width() > maxWidth) {
            y += lineHeight + lineSpacing;
            x = 0;
            lineHeight = 0;
        }
        widest = std::max(widest, x + size.width());
        x += size.width() + spacing;
        lineHeight = std::max(lineHeight, size.height());
    }
    return {std::isfinite(maxWidth) ? maxWidth : widest, y + lineHeight};
}

std::vector<QPointF> ZentoFlowLayout::placeSubviews(const QRectF& bounds, const std::vector<QSizeF>& sizes,
                                                    double spacing, double lineSpacing) {
    const double minX = bounds.x();
    const double maxX = bounds.x() + bounds.width();
    double x = minX;
    double y = bounds.y();
    double lineHeight = 0;
    std::vector<QPointF> origins;
    origins.reserve(sizes.size());
    for (const QSizeF& size : sizes) {
        if (x > minX && x + size.width() > maxX + kPlacementTolerance) {
            y += lineHeight + lineSpacing;
            x = minX;
            lineHeight = 0;
        }
        origins.emplace_back(x, y);
        lineHeight = std::max(lineHeight, size.height());
        x += size.width() + spacing;
    }
    return origins;
}

Qt::Orientations ZentoFlowLayout::expandingDirections() const { return {}; }

bool ZentoFlowLayout::hasHeightForWidth() const { return true; }

std::vector<QLayoutItem*> ZentoFlowLayout::visibleItems() const {
    std::vector<QLayoutItem*> visible;
    for (QLayoutItem* item : items()) {
        // Hidden widgets take no place, as in every Qt layout.
        if (!item->isEmpty()) {
            visible.push_back(item);
        }
    }
    return visible;
}

std::vector<QSizeF> ZentoFlowLayout::idealSizes(const std::vector<QLayoutItem*>& items) {
    std::vector<QSizeF> sizes;
    sizes.reserve(items.size());
    for (QLayoutItem* item : items) {
        sizes.emplace_back(item->sizeHint());
    }
    return sizes;
}

int ZentoFlowLayout::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const double inner = width - margins.left() - margins.right();
    const QSizeF size = sizeThatFits(idealSizes(visibleItems()), inner, spacing_, lineSpacing_);
    return roundUp(size.height()) + margins.top() + margins.bottom();
}

QSize ZentoFlowLayout::sizeHint() const {
    const QMargins margins = contentsMargins();
    const QSizeF size = sizeThatFits(idealSizes(visibleItems()), std::nullopt, spacing_, lineSpacing_);
    return {roundUp(size.width()) + margins.left() + margins.right(),
            roundUp(size.height()) + margins.top() + margins.bottom()};
}

QSize ZentoFlowLayout::minimumSize() const {
    // Narrow enough that every child gets a line of its own.
    const QMargins margins = contentsMargins();
    double widest = 0;
    for (const QSizeF& size : idealSizes(visibleItems())) {
        widest = std::max(widest, size.width());
    }
    const int width = roundUp(widest) + margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

void ZentoFlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const std::vector<QLayoutItem*> items = visibleItems();
    const std::vector<QSizeF> sizes = idealSizes(items);
    const std::vector<QPointF> origins = placeSubviews(QRectF(inner), sizes, spacing_, lineSpacing_);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const QPoint origin(static_cast<int>(std::lround(origins[i].x())),
                            static_cast<int>(std::lround(origins[i].y())));
        items[i]->setGeometry(QRect(origin, items[i]->sizeHint()));
    }
}

} // namespace zentokit
