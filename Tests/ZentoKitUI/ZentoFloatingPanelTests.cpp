/*
 * Checks where a floating panel is put and when it goes away. The placement cases feed screen
 * rectangles, a mouse position and an optional anchor to a static function, so they need no real
 * screen. The fixture tests drive a live controller through show, hide and toggle, and count how
 * often its dismissal callback runs. The controller makes its panel at the first show and keeps it
 * for later ones, while the content is built anew by each show.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "ZentoKit/Design/ZentoFloatingPanel.hpp"
#include "ZentoKit/Design/ZentoFloatingPanelController.hpp"

namespace zentokit {
namespace {

// A laptop's screen: 1440 x 900 with a 25-point top bar.
const ZentoPanelScreen kLaptop{QRect(0, 0, 1440, 900), QRect(0, 25, 1440, 875)};
// A second screen to the right of it.
const ZentoPanelScreen kExternal{QRect(1440, 0, 1920, 1080), QRect(1440, 0, 1920, 1040)};

// One row of the placement table. For a 400 x 300 panel centred on kExternal, the available area's
// centre is (2400, 520), so the expected corner is (2400 - 200, 520 - 150 - 40) = (2200, 330).
struct PlacementCase {
    const char* name;
    std::vector<ZentoPanelScreen> screens;
    // Index into screens, used when the mouse is on none of them; empty falls back to the first
    // entry.
    std::optional<std::size_t> primary;
    QPointF mouse;
    QSize size;
    bool centred;
    // When set, it overrides centring: the panel's left and bottom edges line up with the
    // anchor's, so an anchor ending at y = 520 puts a 300-high panel at 220.
    std::optional<QRect> anchor;
    // Empty means that the panel is not to be moved.
    std::optional<QPoint> expected;
};

TEST(ZentoFloatingPanelControllerTests, PlacesThePanelOnTheScreenUnderTheMouseOrAtTheAnchor) {
    const std::vector<PlacementCase> cases = {
        // Centred, its centre 40 above the available area's centre (462.5).
        {"small panel", {kLaptop}, 0, {700, 400}, {400, 300}, true, {}, QPoint(520, 272)},
        // Taller than the area less 32: its bottom edge 24 above the area's bottom (900).
        {"tall panel", {kLaptop}, 0, {700, 400}, {300, 920}, true, {}, QPoint(570, 900 - 24 - 920)},
        {"anchor wins over centring", {kLaptop}, 0, {700, 400}, {400, 300}, true, QRect(100, 500, 50, 20),
         QPoint(100, 520 - 300)},
        {"anchor without centring", {kLaptop}, 0, {700, 400}, {400, 300}, false, QRect(10, 10, 50, 50),
         QPoint(10, 60 - 300)},
        {"mouse on the second screen", {kLaptop, kExternal}, 0, {2000, 500}, {400, 300}, true, {},
         QPoint(1440 + 960 - 200, 520 - 150 - 40)},
        {"mouse on no screen: the primary", {kLaptop, kExternal}, 1, {-50, -50}, {400, 300}, true, {},
         QPoint(1440 + 960 - 200, 520 - 150 - 40)},
        {"no primary either: the first", {kExternal, kLaptop}, {}, {-50, -50}, {400, 300}, true, {},
         QPoint(1440 + 960 - 200, 520 - 150 - 40)},
        {"the seam belongs to the right-hand screen", {kLaptop, kExternal}, 0, {1440, 10}, {400, 300}, true, {},
         QPoint(1440 + 960 - 200, 520 - 150 - 40)},
        {"no flag and no anchor keeps the position", {kLaptop}, 0, {700, 400}, {400, 300}, false, {}, {}},
        {"no screen at all keeps the position", {}, {}, {700, 400}, {400, 300}, true, {}, {}},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZentoFloatingPanelController::placement(c.screens, c.primary, c.mouse, c.size, c.centred, c.anchor),
                  c.expected);
    }
}

class FloatingPanelFixture : public ::testing::Test {
protected:
    // The callback captures the fixture, so a controller made here must not outlive the test body
    // that owns it.
    std::unique_ptr<ZentoFloatingPanelController> controller(bool dismissOnResignKey) {
        return std::make_unique<ZentoFloatingPanelController>(QSize(320, 200), dismissOnResignKey,
                                                              [this] { ++dismissals; });
    }
    // The builder keeps only the pointer and reads it when a show runs it, so pass string
    // literals.
    static ZentoFloatingPanelController::ContentBuilder label(const char* text) {
        return [text] { return std::make_unique<QLabel>(QString::fromLatin1(text)); };
    }
    // Sends the event synchronously instead of moving real focus, which keeps the result
    // independent of the window system.
    static void deactivate(QWidget& panel) {
        QEvent deactivation(QEvent::WindowDeactivate);
        QCoreApplication::sendEvent(&panel, &deactivation);
    }

    int dismissals = 0;
};

TEST_F(FloatingPanelFixture, HidingBeforeAnyShowStillDismissesOnce) {
    auto panels = controller(true);
    panels->hide();
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(panels->panel(), nullptr);
    EXPECT_FALSE(panels->isVisible());
}

TEST_F(FloatingPanelFixture, ShowsAFramelessToolWindowAtItsSizeWithFreshContentEachTime) {
    auto panels = controller(false);
    panels->show(false, QRect(40, 300, 10, 10), label("first"));
    ZentoFloatingPanel* panel = panels->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panels->isVisible());
    EXPECT_EQ(panel->size(), QSize(320, 200));
    // The anchor's bottom is 300 + 10 = 310, and 310 less the panel's height of 200 gives 110.
    EXPECT_EQ(panel->pos(), QPoint(40, 110));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(panel->windowType(), Qt::Tool);
    EXPECT_TRUE(panel->testAttribute(Qt::WA_TranslucentBackground));

    // QPointer turns null when its widget is destroyed, which lets the end of the test prove that
    // the replaced content was freed.
    QPointer<QWidget> first = panel->content();
    panels->show(false, std::nullopt, label("second"));
    EXPECT_EQ(panels->panel(), panel); // one panel, reused
    EXPECT_EQ(qobject_cast<QLabel*>(panel->content())->text(), "second");
    EXPECT_EQ(panel->pos(), QPoint(40, 110)); // neither flag nor anchor: where it was
    // No event loop runs here, so pending deferred deletions have to be delivered by hand before
    // the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
}

TEST_F(FloatingPanelFixture, WithoutDismissOnResignKeyOnlyEscapeHidesIt) {
    auto panels = controller(false);
    panels->show(true, std::nullopt, label("content"));
    deactivate(*panels->panel());
    EXPECT_TRUE(panels->isVisible());
    EXPECT_EQ(dismissals, 0);

    QTest::keyClick(panels->panel(), Qt::Key_Escape);
    EXPECT_FALSE(panels->isVisible());
    EXPECT_EQ(dismissals, 1);
    // The hidden panel losing the focus afterwards is no second dismissal.
    deactivate(*panels->panel());
    EXPECT_EQ(dismissals, 1);
}

TEST_F(FloatingPanelFixture, WithDismissOnResignKeyADeactivationHidesIt) {
    auto panels = controller(true);
    panels->show(true, std::nullopt, label("content"));
    deactivate(*panels->panel());
    EXPECT_FALSE(panels->isVisible());
    EXPECT_EQ(dismissals, 1);

    // Toggle shows a hidden panel and hides a visible one; only the hiding half adds to the count,
    // taking it from 1 to 2.
    panels->toggle(true, std::nullopt, label("again"));
    EXPECT_TRUE(panels->isVisible());
    panels->toggle(true, std::nullopt, label("again"));
    EXPECT_FALSE(panels->isVisible());
    EXPECT_EQ(dismissals, 2);
}

} // namespace
} // namespace zentokit
