/*
 * Checks a layout that sets children side by side and starts a new line when the next one does not
 * fit. Two static functions are tested with plain numbers: one works out the size for a proposed
 * width, the other the position of each child within given bounds. The last two tests run the same
 * arithmetic through the QLayout interface on real widgets. The passes differ at the edge: sizing
 * wraps on a 0.3 overshoot, while placement tolerates up to half a point.
 */
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>

#include "ZentoKitUI/Support/UiTestSupport.hpp"
#include "ZentoKit/Design/ZentoFlowLayout.hpp"

namespace zentokit {
namespace {

constexpr double kSpacing = 8;
constexpr double kLineSpacing = 6;

// At width 100 two chips take 40 + 8 + 40 = 88 and a third would need 136, so it wraps and the
// height becomes 20 + 6 + 20 = 46.
const std::vector<QSizeF> kThreeChips{{40, 20}, {40, 20}, {40, 20}};

// A finite width is reported back unchanged, even with no children or with a 150-wide child at
// 100. Without a width everything stays on one line and the natural width is returned.
TEST(ZentoFlowLayoutTests, SizePassWrapsAtTheProposedWidthAndReportsItWhole) {
    struct Case {
        const char* name;
        std::vector<QSizeF> sizes;
        std::optional<double> width;
        QSizeF expected;
    };
    const Case cases[] = {
        {"three chips at 100", kThreeChips, 100, {100, 46}},
        {"three chips, unspecified width", kThreeChips, std::nullopt, {136, 20}},
        {"no children, finite width", {}, 100, {100, 0}},
        {"no children, unspecified width", {}, std::nullopt, {0, 0}},
        {"one over-wide child", {{150, 20}}, 100, {100, 20}},
        {"over-wide child, then another", {{150, 20}, {10, 10}}, 100, {100, 36}},
        {"tallest child sets the line height", {{40, 10}, {40, 30}, {40, 10}}, 100, {100, 46}},
        {"0.3 past the edge counts a second line", {{50, 20}, {42.3, 20}}, 100, {100, 46}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZentoFlowLayout::sizeThatFits(c.sizes, c.width, kSpacing, kLineSpacing), c.expected);
    }
}

TEST(ZentoFlowLayoutTests, PlacementFillsLinesGreedilyWithHalfAPointOfTolerance) {
    struct Case {
        const char* name;
        QRectF bounds;
        std::vector<QSizeF> sizes;
        std::vector<QPointF> expected;
    };
    const Case cases[] = {
        {"three chips at 100", {0, 0, 100, 46}, kThreeChips, {{0, 0}, {48, 0}, {0, 26}}},
        {"offset bounds", {10, 5, 100, 46}, kThreeChips, {{10, 5}, {58, 5}, {10, 31}}},
        {"no children", {0, 0, 100, 0}, {}, {}},
        {"over-wide child overhangs, next goes below", {0, 0, 100, 36}, {{150, 20}, {10, 10}}, {{0, 0}, {0, 26}}},
        {"tops aligned, next line below the tallest", {0, 0, 100, 0}, {{40, 10}, {40, 30}, {40, 10}},
         {{0, 0}, {48, 0}, {0, 36}}},
        {"0.3 past the edge stays on the line", {0, 0, 100, 20}, {{50, 20}, {42.3, 20}}, {{0, 0}, {58, 0}}},
        {"0.6 past the edge wraps", {0, 0, 100, 20}, {{50, 20}, {42.6, 20}}, {{0, 0}, {0, 26}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZentoFlowLayout::placeSubviews(c.bounds, c.sizes, kSpacing, kLineSpacing), c.expected);
    }
}

// A child with a fixed ideal size, as a chip or small button would have.
class FixedChild : public QWidget {
public:
    FixedChild(QSize size, QWidget* parent) : QWidget(parent), size_(size) {}
    // A plain QWidget without a layout has no valid size hint, so the override gives the layout a
    // size to work with.
    QSize sizeHint() const override { return size_; }

private:
    QSize size_;
};

TEST(ZentoFlowLayoutTests, AsAWidgetLayoutItPlacesChildrenAtTheirIdealSizes) {
    QWidget container;
    auto* layout = new ZentoFlowLayout(kSpacing, kLineSpacing, &container);
    std::vector<QWidget*> children;
    for (int i = 0; i < 3; ++i) {
        children.push_back(new FixedChild(QSize(40, 20), &container));
        layout->addWidget(children.back());
    }
    EXPECT_TRUE(layout->hasHeightForWidth());
    EXPECT_EQ(layout->heightForWidth(100), 46);
    EXPECT_EQ(layout->sizeHint(), QSize(136, 20));

    container.resize(100, 46);
    zentotest::showAndWait(container);
    EXPECT_EQ(children[0]->geometry(), QRect(0, 0, 40, 20));
    EXPECT_EQ(children[1]->geometry(), QRect(48, 0, 40, 20));
    EXPECT_EQ(children[2]->geometry(), QRect(0, 26, 40, 20));

    // Widening the container pulls the third child back onto the first line.
    container.resize(200, 46);
    // Lets queued layout work finish before the geometry is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(children[2]->geometry(), QRect(96, 0, 40, 20));

    // A hidden child takes no place.
    children[1]->hide();
    // Redoes the invalidated layout at once instead of waiting for the posted request; the third
    // child then moves to 40 + 8 = 48.
    layout->activate();
    layout->setGeometry(container.rect());
    EXPECT_EQ(children[2]->geometry(), QRect(48, 0, 40, 20));
}

TEST(ZentoFlowLayoutTests, AnOverWideChildKeepsItsWidthAndOverhangs) {
    QWidget container;
    auto* layout = new ZentoFlowLayout(kSpacing, kLineSpacing, &container);
    auto* wide = new FixedChild(QSize(150, 20), &container);
    auto* small = new FixedChild(QSize(10, 10), &container);
    layout->addWidget(wide);
    layout->addWidget(small);
    // Setting the geometry directly lays out the children without showing the container. The wide
    // child fills the first line alone, so the small one starts at 20 + 6 = 26.
    layout->setGeometry(QRect(0, 0, 100, 36));
    EXPECT_EQ(wide->geometry(), QRect(0, 0, 150, 20));
    EXPECT_EQ(small->geometry(), QRect(0, 26, 10, 10));
    EXPECT_EQ(layout->heightForWidth(100), 36);
}

} // namespace
} // namespace zentokit
