/*
 * Arranges the non-empty items row by row in columns of equal width, as many as fit, with each row
 * as high as its tallest cell. `heightForWidth` and `setGeometry` both go through `columnCount`,
 * `columnWidth` and `rowHeights`, so the height reported and the rows laid out follow the same
 * rules; a change to one must be matched in the other. The size hints ask `heightForWidth` about
 * the width that holds all items in one row.
 */
#include "ZentoKit/Design/ZentoAdaptiveGridLayout.hpp"

#include <algorithm>
#include <cmath>

#include <QWidget>

namespace zentokit {

namespace {

int cellHeight(QLayoutItem* item, int width) {
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

} // namespace

ZentoAdaptiveGridLayout::ZentoAdaptiveGridLayout(double minimumColumnWidth, double columnSpacing, double rowSpacing,
                                                 QWidget* parent)
    : ZentoItemListLayout(parent), minimumColumnWidth_(minimumColumnWidth), columnSpacing_(columnSpacing),
      rowSpacing_(rowSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

int ZentoAdaptiveGridLayout::columnCount(double width, double minimumColumnWidth, double columnSpacing) {
    // Written as negations so that NaN also ends up with one column.
    if (!(width > 0) || !(minimumColumnWidth + columnSpacing > 0)) {
        return 1;
    }
    // n columns need n widths and n - 1 gaps, so one extra gap on the width turns this into a
    // plain division: 320 wide with columns of 100 and gaps of 10 gives 330 / 110 = 3. The small
    // addend keeps a rounding error from losing a column that fits exactly.
    const double fitting = std::floor((width + columnSpacing) / (minimumColumnWidth + columnSpacing) + 1e-9);
    // Capped while still a double, because converting one too large for an int is undefined.
    return std::max(1, static_cast<int>(std::min(fitting, 10000.0)));
}

double ZentoAdaptiveGridLayout::columnWidth(double width, int columns, double columnSpacing) {
    // For 340 wide, 3 columns and gaps of 10 this is 320 / 3, about 106.67. `columns` must be at
    // least 1, which `columnCount` ensures.
    return std::max(0.0, (width - (columns - 1) * columnSpacing) / columns);
}

Qt::Orientations ZentoAdaptiveGridLayout::expandingDirections() const { return Qt::Horizontal; }

bool ZentoAdaptiveGridLayout::hasHeightForWidth() const { return true; }

std::vector<QLayoutItem*> ZentoAdaptiveGridLayout::visibleItems() const {
    std::vector<QLayoutItem*> visible;
    for (QLayoutItem* item : items()) {
        // Hidden widgets report themselves as empty, so they take no cell and the others close up.
        if (!item->isEmpty()) {
            visible.push_back(item);
        }
    }
    return visible;
}

std::vector<int> ZentoAdaptiveGridLayout::rowHeights(const std::vector<QLayoutItem*>& items, int columns,
                                                     double cellWidth) const {
    std::vector<int> heights;
    const int width = static_cast<int>(std::floor(cellWidth));
    for (std::size_t i = 0; i < items.size(); ++i) {
        const int height = cellHeight(items[i], width);
        // Item 0 takes this branch, so `heights.back()` exists whenever the other one runs.
        if (i % static_cast<std::size_t>(columns) == 0) {
            heights.push_back(height);
        } else {
            heights.back() = std::max(heights.back(), height);
        }
    }
    return heights;
}

int ZentoAdaptiveGridLayout::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const double inner = width - margins.left() - margins.right();
    const std::vector<QLayoutItem*> items = visibleItems();
    const int columns = columnCount(inner);
    const std::vector<int> heights = rowHeights(items, columns, columnWidth(inner, columns, columnSpacing_));
    double total = 0;
    for (int height : heights) {
        total += height;
    }
    // Without rows the gap count would be -1 and take a spacing off the total.
    if (!heights.empty()) {
        total += (static_cast<double>(heights.size()) - 1) * rowSpacing_;
    }
    return static_cast<int>(std::ceil(total)) + margins.top() + margins.bottom();
}

QSize ZentoAdaptiveGridLayout::sizeHint() const {
    // Every child in one row at the minimum column width (or its own, when wider).
    const QMargins margins = contentsMargins();
    const std::vector<QLayoutItem*> items = visibleItems();
    double widest = minimumColumnWidth_;
    for (QLayoutItem* item : items) {
        widest = std::max(widest, static_cast<double>(item->sizeHint().width()));
    }
    // At least one column is counted, so an empty grid still asks for its minimum width.
    const double count = std::max<std::size_t>(items.size(), 1);
    const int width = static_cast<int>(std::ceil(count * widest + (count - 1) * columnSpacing_)) + margins.left() +
                      margins.right();
    return {width, heightForWidth(width)};
}

QSize ZentoAdaptiveGridLayout::minimumSize() const {
    // The least height is that of the widest arrangement; a parent that lays
    // out by width asks `heightForWidth` for the rest. (Taking the one-column
    // height here would make a window that holds the grid needlessly tall.)
    const QMargins margins = contentsMargins();
    const int width = static_cast<int>(std::ceil(minimumColumnWidth_)) + margins.left() + margins.right();
    return {width, heightForWidth(sizeHint().width())};
}

void ZentoAdaptiveGridLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const std::vector<QLayoutItem*> items = visibleItems();
    const int columns = columnCount(inner.width());
    const double cellWidth = columnWidth(inner.width(), columns, columnSpacing_);
    const std::vector<int> heights = rowHeights(items, columns, cellWidth);
    double top = inner.top();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::size_t row = i / static_cast<std::size_t>(columns);
        const std::size_t column = i % static_cast<std::size_t>(columns);
        if (column == 0 && row > 0) {
            // `top` moves only at the first cell of a row, past the row just finished.
            top += heights[row - 1] + rowSpacing_;
        }
        const int left = static_cast<int>(std::lround(inner.left() + column * (cellWidth + columnSpacing_)));
        // Both edges are rounded from exact positions, so errors do not add up across columns:
        // cells of 106.67 with gaps of 10 span 0 to 107, 117 to 223 and 233 to 340.
        const int right = static_cast<int>(std::lround(inner.left() + column * (cellWidth + columnSpacing_) + cellWidth));
        const int width = right - left;
        // Measured again at the rounded width, but held to the row's height so it cannot reach
        // into the next row. A lower cell is centred: 20 in a row of 50 starts 15 down.
        const int height = std::min(cellHeight(items[i], width), heights[row]);
        const int y = static_cast<int>(std::lround(top + (heights[row] - height) / 2.0));
        items[i]->setGeometry(QRect(left, y, width, height));
    }
}

} // namespace zentokit
