#pragma once

#include <vector>

#include "ZentoKit/Design/ZentoItemListLayout.hpp"

#include <QLayout>

namespace zentokit {

// A vertical grid whose columns adapt to the width: as many columns of at
// least the minimum width as fit, all of equal width, with the given gaps.
// Children fill their cell's width and are centred vertically in their row,
// which is as high as its highest child.
class ZentoAdaptiveGridLayout : public ZentoItemListLayout {
    Q_OBJECT

public:
    ZentoAdaptiveGridLayout(double minimumColumnWidth, double columnSpacing, double rowSpacing,
                            QWidget* parent = nullptr);

    double minimumColumnWidth() const { return minimumColumnWidth_; }
    double columnSpacing() const { return columnSpacing_; }
    double rowSpacing() const { return rowSpacing_; }

    // How many columns a width holds (never fewer than one), and how wide each is.
    static int columnCount(double width, double minimumColumnWidth, double columnSpacing);
    static double columnWidth(double width, int columns, double columnSpacing);
    int columnCount(double width) const { return columnCount(width, minimumColumnWidth_, columnSpacing_); }

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QLayoutItem*> visibleItems() const;
    // The height of each row for an inner width.
    std::vector<int> rowHeights(const std::vector<QLayoutItem*>& items, int columns, double cellWidth) const;

    double minimumColumnWidth_;
    double columnSpacing_;
    double rowSpacing_;
};

} // namespace zentokit
