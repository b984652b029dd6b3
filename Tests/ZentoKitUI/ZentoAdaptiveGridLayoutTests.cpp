/*
 * Checks the column arithmetic of a grid layout on plain numbers, then the geometry it gives real
 * child widgets of fixed heights.
 */
#include <QWidget>

#include <gtest/gtest.h>

#include "ZentoKit/Design/ZentoAdaptiveGridLayout.hpp"

namespace zentokit {
namespace {

TEST(ZentoAdaptiveGridLayoutTests, AsManyColumnsOfTheMinimumWidthAsFit) {
    struct Case {
        double width;
        int columns;
    };
    // Two columns need 2 * 135 + 6 = 276, three need 417 and four 558, so 275 and 416 fall one
    // short; a zero or negative width still gives one column.
    for (const Case& c : {Case{0, 1}, Case{100, 1}, Case{275, 1}, Case{276, 2}, Case{416, 2}, Case{417, 3},
                          Case{558, 4}, Case{-5, 1}}) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(ZentoAdaptiveGridLayout::columnCount(c.width, 135, 6), c.columns);
    }
    EXPECT_DOUBLE_EQ(ZentoAdaptiveGridLayout::columnWidth(400, 2, 6), 197);
}

TEST(ZentoAdaptiveGridLayoutTests, CellsShareTheWidthAndRowsTakeTheirTallestChild) {
    QWidget grid;
    auto* layout = new ZentoAdaptiveGridLayout(135, 6, 10, &grid);
    std::vector<QWidget*> cells;
    for (int height : {20, 30, 24}) {
        auto* cell = new QWidget(&grid);
        cell->setFixedHeight(height);
        layout->addWidget(cell);
        cells.push_back(cell);
    }
    // At width 400 two cells fill the first row, so the height is the taller 30, the gap of 10 and
    // then 24.
    EXPECT_EQ(layout->heightForWidth(400), 30 + 10 + 24);
    EXPECT_EQ(layout->heightForWidth(500), 30) << "three columns";
    grid.setGeometry(0, 0, 400, 64);
    layout->activate();
    EXPECT_EQ(cells[0]->geometry(), QRect(0, 5, 197, 20)) << "centred in its row";
    EXPECT_EQ(cells[1]->geometry(), QRect(203, 0, 197, 30));
    EXPECT_EQ(cells[2]->geometry(), QRect(0, 40, 197, 24));
}

} // namespace
} // namespace zentokit
