/*
 * Checks a window chrome kit for Qt widgets against live top-level windows: the spacing computed
 * around the window buttons, the buttons themselves, the toolbar swap on a main window, dragging
 * by the header and resizing at the edges. Most tests configure a window, show it, then compare
 * measured values or window state. Spacing starts as raw button geometry, becomes a metrics value,
 * and reaches header and sidebar margins through a store kept on the window. System moves and
 * resizes are replaced by recording callbacks, and the drag tests send mouse events straight to
 * the widgets so that positions and timestamps are exact.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QToolBar>
#include <QWindow>

#include "Support/TestSupport.hpp"
#include "ZentoKit/Design/ZentoSidebarTitlebarClearance.hpp"
#include "ZentoKit/Design/ZentoTitlebarMetricsStore.hpp"
#include "ZentoKit/Design/ZentoTitlebarObserver.hpp"
#include "ZentoKit/Design/ZentoUnifiedHeaderBar.hpp"
#include "ZentoKit/Design/ZentoUnifiedTitlebar.hpp"
#include "ZentoKit/Design/ZentoWindowButtonCluster.hpp"
#include "ZentoKit/Design/ZentoWindowDragArea.hpp"
#include "ZentoKit/Design/ZentoWindowResizeEdges.hpp"
#include "ZentoKitUI/Support/UiTestSupport.hpp"

namespace zentokit {

// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in the namespace of
// the metrics type. Inside the unnamed namespace below, that lookup would miss it. The values
// print in the order the brace initialisers in the tests use.
void PrintTo(const ZentoUnifiedTitlebarMetrics& m, std::ostream* out) {
    *out << "(" << m.leadingClearance << ", " << m.trafficLightCenterY << ", " << m.trafficLightBottomY << ", "
         << m.sidebarTopClearance << (m.isFullScreen ? ", full screen)" : ")");
}

namespace {

using Metrics = ZentoUnifiedTitlebarMetrics;

// The inputs are the buttons' trailing edge, centre and bottom, then the full-screen flag.
// Clearances round up to whole pixels: 78.4 + 14 = 92.4 gives 93, and 20.5 + 14 = 34.5 gives 35,
// while the bottom itself stays 20.5. Zeros mean no buttons were measured and select the
// fallbacks, where 23 + 14 = 37. In full screen the margin alone sets both clearances and the
// bottom is 0.
TEST(ZentoUnifiedTitlebarMetricsTests, CalculatesFromRawMeasurementsWithFallbacks) {
    struct Case {
        const char* name;
        Metrics actual;
        Metrics expected;
    };
    const Case cases[] = {
        {"buttons ending at 78.4", Metrics::calculate(78.4, 26, 32, false), {93, 26, 32, 46, false}},
        {"all buttons hidden", Metrics::calculate(0, 0, 0, false), {93, 26, 23, 37, false}},
        {"full screen ignores the buttons", Metrics::calculate(78.4, 26, 32, true), {16, 26, 0, 16, true}},
        {"full screen with its own margin", Metrics::calculate(0, 0, 0, true, 24), {24, 26, 0, 24, true}},
        {"sidebar gap rounded up", Metrics::calculate(72, 14, 20.5, false, 16, 14, 14), {86, 14, 20.5, 35, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << c.name;
    }
    EXPECT_EQ(Metrics{}, (Metrics{93, 26, 33, 37, false})); // what views see before any measurement
}

// The vertical values follow from the centre: half of a 12-pixel button below 26 is 32, and below
// 14 is 20. Adding 14 to those gives the sidebar clearances 46 and 34.
TEST(ZentoUnifiedTitlebarTests, MeasuresTheKitsWindowButtonsInBothModes) {
    struct Case {
        ZentoUnifiedTitlebarMode mode;
        Metrics expected;
    };
    // Buttons at x 20 ... 72: 72 + 14 = 86; 12 tall, centred at 26 or at 14.
    for (const Case& c : {Case{ZentoUnifiedTitlebarMode::unifiedHeader, {86, 26, 32, 46, false}},
                          Case{ZentoUnifiedTitlebarMode::fullHeightSidebar, {86, 14, 20, 34, false}}}) {
        QWidget window;
        window.resize(640, 400);
        window.setWindowTitle("Studio");
        zentoConfigureUnifiedTitlebar(window, c.mode);
        zentotest::showAndWait(window);
        EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
        EXPECT_EQ(window.windowTitle(), "Studio");
        EXPECT_EQ(zentoMeasureTitlebarMetrics(window), c.expected);
    }
}

TEST(ZentoUnifiedTitlebarTests, HiddenButtonsAndFullScreenFallBack) {
    QWidget window;
    window.resize(640, 400);
    zentoConfigureUnifiedTitlebar(window, ZentoUnifiedTitlebarMode::unifiedHeader);
    zentotest::showAndWait(window);
    ZentoWindowButtonCluster* cluster = ZentoWindowButtonCluster::of(window);
    ASSERT_NE(cluster, nullptr);
    cluster->button(ZentoWindowButtonKind::zoom)->hide();
    // Only visible buttons count. Three 12-pixel buttons with 8 between them start at 20, so
    // without the last one the row ends at 20 + 12 + 8 + 12 = 52.
    EXPECT_EQ(zentoMeasureTitlebarMetrics(window).leadingClearance, 52 + 14);
    cluster->hide();
    // A hidden cluster gives the same result as calculating from zeros.
    EXPECT_EQ(zentoMeasureTitlebarMetrics(window), (Metrics{93, 26, 23, 37, false}));
    // Shown again first, so that the full-screen values and the hidden state checked below come
    // from entering full screen and not from the hide() above.
    cluster->show();
    window.showFullScreen();
    EXPECT_EQ(zentoMeasureTitlebarMetrics(window), (Metrics{16, 26, 0, 16, true}));
    EXPECT_TRUE(cluster->isHidden());
}

TEST(ZentoUnifiedTitlebarTests, RightToLeftWindowsKeepTheButtonsAtTheLeadingCorner) {
    QWidget window;
    window.setLayoutDirection(Qt::RightToLeft);
    window.resize(640, 400);
    zentoConfigureUnifiedTitlebar(window, ZentoUnifiedTitlebarMode::unifiedHeader);
    zentotest::showAndWait(window);
    const QAbstractButton* close = ZentoWindowButtonCluster::of(window)->button(ZentoWindowButtonKind::close);
    // Coordinates still count from the left, so the first button starts 20 + 12 pixels short of
    // the right edge, at x = 608. Its top is 26 - 6 = 20. The leading clearance is measured from
    // the right edge here and stays 86.
    EXPECT_EQ(close->mapTo(&window, QPoint(0, 0)), QPoint(640 - 20 - 12, 20));
    EXPECT_EQ(zentoMeasureTitlebarMetrics(window).leadingClearance, 86);
}

TEST(ZentoUnifiedTitlebarTests, TheWindowButtonsCloseMinimiseAndZoom) {
    QWidget window;
    window.resize(640, 400);
    zentoConfigureUnifiedTitlebar(window, ZentoUnifiedTitlebarMode::unifiedHeader);
    zentotest::showAndWait(window);
    ZentoWindowButtonCluster* cluster = ZentoWindowButtonCluster::of(window);
    cluster->button(ZentoWindowButtonKind::zoom)->click();
    EXPECT_TRUE(window.isMaximized());
    // The same button restores the window, so the state left by the first click matters.
    cluster->button(ZentoWindowButtonKind::zoom)->click();
    EXPECT_FALSE(window.isMaximized());
    cluster->button(ZentoWindowButtonKind::minimize)->click();
    EXPECT_TRUE(window.isMinimized());
    // Brings the window back from the minimised state before the close button is tried.
    window.showNormal();
    cluster->button(ZentoWindowButtonKind::close)->click();
    EXPECT_FALSE(window.isVisible());
}

// Returns the direct toolbar children, whichever area they are in. Objects given to deleteLater()
// remain children until their deferred delete event runs, and no event loop is running here, so
// those events are delivered first. Otherwise a replaced toolbar could still be counted.
std::vector<QToolBar*> topToolbars(QMainWindow& window) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QList<QToolBar*> bars = window.findChildren<QToolBar*>(Qt::FindDirectChildrenOnly);
    return {bars.begin(), bars.end()};
}

TEST(ZentoUnifiedTitlebarTests, ToolbarRulesOfAMainWindow) {
    QMainWindow window;
    window.setCentralWidget(new QLabel("content"));
    QToolBar* own = window.addToolBar("Own");
    window.resize(640, 400);

    // A full-height sidebar leaves the host's toolbar alone.
    zentoConfigureUnifiedTitlebar(window, ZentoUnifiedTitlebarMode::fullHeightSidebar);
    EXPECT_EQ(topToolbars(window), std::vector<QToolBar*>{own});
    zentotest::showAndWait(window);
    EXPECT_EQ(ZentoWindowButtonCluster::of(window)->centerY(), 14);

    // The unified header replaces it with the kit's empty, zero-height one.
    QPointer<QToolBar> replaced = own;
    zentoConfigureUnifiedTitlebar(window, ZentoUnifiedTitlebarMode::unifiedHeader);
    std::vector<QToolBar*> bars = topToolbars(window);
    ASSERT_EQ(bars.size(), 1u);
    QToolBar* kit = bars.front();
    EXPECT_TRUE(replaced.isNull());
    EXPECT_EQ(kit->objectName(), "com.kelvane.unifiedTitlebar");
    EXPECT_TRUE(kit->actions().isEmpty() || !kit->toggleViewAction()->isVisible());
    EXPECT_FALSE(kit->isMovable());
    EXPECT_EQ(kit->height(), 0);
    EXPECT_EQ(window.toolBarArea(kit), Qt::TopToolBarArea);
    EXPECT_EQ(ZentoWindowButtonCluster::of(window)->centerY(), 26);
    EXPECT_EQ(window.centralWidget()->y(), 0); // the content reaches the top edge

    // Configured twice: still the one kit toolbar, and one button cluster.
    zentoConfigureUnifiedTitlebar(window, ZentoUnifiedTitlebarMode::unifiedHeader);
    // Compares the pointer, so a second configuration must keep the existing toolbar and not build
    // an equal one.
    EXPECT_EQ(topToolbars(window), std::vector<QToolBar*>{kit});
    EXPECT_EQ(window.findChildren<ZentoWindowButtonCluster*>().size(), 1);

    // Back to a full-height sidebar: only the kit's toolbar goes.
    QToolBar* later = window.addToolBar("Later");
    zentoConfigureUnifiedTitlebar(window, ZentoUnifiedTitlebarMode::fullHeightSidebar);
    EXPECT_EQ(topToolbars(window), std::vector<QToolBar*>{later});
    EXPECT_EQ(ZentoWindowButtonCluster::of(window)->centerY(), 14);
}

TEST(ZentoUnifiedTitlebarTests, TheObserverReportsOnlyChangesAndViewsFollowTheStore) {
    QWidget window;
    window.resize(640, 400);
    auto* header = new ZentoUnifiedHeaderBar(new QLabel("Title"), 52, 16, 8, Qt::transparent, &window);
    auto* sidebar = new ZentoSidebarTitlebarClearance(new QLabel("Sidebar"), 4, &window);
    ZentoTitlebarMetricsStore* store = zentoUnifiedTitlebarWindow(window, ZentoUnifiedTitlebarMode::unifiedHeader);
    ASSERT_NE(store, nullptr);
    // The header was created before the store, yet a lookup from that child still finds the store
    // of its window.
    EXPECT_EQ(ZentoTitlebarMetricsStore::of(header), store);

    // Connected after the first measurement, so the list holds later changes only and is expected
    // to stay empty through the show and the resize.
    std::vector<Metrics> reports;
    QObject::connect(store, &ZentoTitlebarMetricsStore::metricsChanged, store,
            [&](const Metrics& metrics) { reports.push_back(metrics); });
    zentotest::showAndWait(window);
    QCoreApplication::processEvents();
    // Measured at once when attached: the store already holds it.
    EXPECT_EQ(store->metrics(), (Metrics{86, 26, 32, 46, false}));
    EXPECT_EQ(header->layout()->contentsMargins().left(), 86);
    // The sidebar adds its own 4 to the clearance from the store, 50 in total.
    EXPECT_EQ(sidebar->layout()->contentsMargins().top(), 4 + 46);

    // A resize that moves no button reports nothing.
    window.resize(700, 500);
    QCoreApplication::processEvents();
    EXPECT_TRUE(reports.empty());

    window.showFullScreen();
    // Full screen may take effect asynchronously, so this waits for the first report. The next
    // check then requires exactly one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !reports.empty(); }));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.back(), (Metrics{16, 26, 0, 16, true}));
    EXPECT_EQ(header->layout()->contentsMargins().left(), 16);

    // The same observer is not added twice, and the store is kept.
    EXPECT_EQ(zentoUnifiedTitlebarWindow(window, ZentoUnifiedTitlebarMode::unifiedHeader), store);
    EXPECT_EQ(window.findChildren<ZentoTitlebarObserver*>().size(), 1);
}

// A press on the drag area (or the header bar) at a given time. The second
// press of a double click reaches widgets as a double-click event alone.
void press(QWidget& target, quint64 timestamp, QPoint at = QPoint(5, 5), QEvent::Type type = QEvent::MouseButtonPress) {
    QMouseEvent event(type, at, target.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    event.setTimestamp(timestamp);
    QCoreApplication::sendEvent(&target, &event);
}

// Gives each test a shown 400 by 200 window with a header bar across its top. The window is the
// parent of the header and so deletes it; the raw pointers here own nothing.
class WindowDragAreaFixture : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(400, 200);
        header = new ZentoUnifiedHeaderBar(new QPushButton("Action"), 52, 16, 8, Qt::transparent, &window);
        header->setGeometry(0, 0, 400, 52);
        area = header->dragArea();
        // Counts the moves that would start instead of handing the pointer to the window system.
        area->startSystemMove = [this](QWindow&, QPointF) { ++moves; };
        zentotest::showAndWait(window);
    }

    QWidget window;
    ZentoUnifiedHeaderBar* header = nullptr;
    ZentoWindowDragArea* area = nullptr;
    // Runs on through a whole test and is not reset between gestures, so expected values are
    // cumulative.
    int moves = 0;
};

// The pointer moved with the left button held, `by` from where it was pressed.
void moveBy(QWidget& target, QPoint from, QPoint by) {
    const QPoint at = from + by;
    QMouseEvent event(QEvent::MouseMove, at, target.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &event);
}

// The buttons state describes the moment after the event, so the left button is the cause but is
// no longer held.
void release(QWidget& target, QPoint at) {
    QMouseEvent event(QEvent::MouseButtonRelease, at, target.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &event);
}

// Three presses fall within one double-click interval. With an interval of 400 they come at 1000,
// 1200 and 1400, the middle one as a double-click event. With a drag distance of 10, a move of 9
// starts nothing and one of exactly 10 does, so the threshold is inclusive.
TEST_F(WindowDragAreaFixture, AMovePastTheDragDistanceMovesADoubleClickActsAndATripleClickMayMove) {
    area->doubleClickAction = [] { return std::string("Maximize"); };
    const quint64 interval = static_cast<quint64>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    const int distance = QGuiApplication::styleHints()->startDragDistance();
    const QPoint at(5, 5);
    press(*area, 1000, at);
    moveBy(*area, at, QPoint(distance - 1, 0));
    EXPECT_EQ(moves, 0) << "a press, and a move short of the drag distance, leave the pointer to the program";
    release(*area, at);
    press(*area, 1000 + interval / 2, at, QEvent::MouseButtonDblClick);
    EXPECT_TRUE(window.isMaximized());
    moveBy(*area, at, QPoint(distance * 3, 0));
    EXPECT_EQ(moves, 0) << "the second press of a double click moves nothing";
    release(*area, at);
    press(*area, 1000 + interval, at);
    moveBy(*area, at, QPoint(0, distance));
    EXPECT_EQ(moves, 1) << "a third press moves once the pointer does";
    moveBy(*area, at, QPoint(0, distance * 2));
    EXPECT_EQ(moves, 1) << "one move per press";
    // Still maximised: the third press was not taken as another double click, which would have
    // toggled the window back.
    EXPECT_TRUE(window.isMaximized());
}

// Events go to the header itself, yet the drag area's move callback and double-click action
// respond.
TEST_F(WindowDragAreaFixture, TheHeaderBarPassesPressesItsControlsDoNotTake) {
    area->doubleClickAction = [] { return std::string("Minimize"); };
    const QPoint empty(300, 20);
    press(*header, 5000, empty);
    moveBy(*header, empty, QPoint(20, 0));
    EXPECT_EQ(moves, 1);
    release(*header, empty);
    press(*header, 5010, empty, QEvent::MouseButtonDblClick);
    EXPECT_TRUE(window.isMinimized());
    window.showNormal();

    auto* button = header->findChild<QPushButton*>();
    QTest::mouseClick(button, Qt::LeftButton);
    // The button took its own press, so the count stays at the one move made above.
    EXPECT_EQ(moves, 1);
}

TEST(ZentoWindowResizeEdgesTests, AFramelessKitWindowResizesFromItsEdgesAndCorners) {
    QWidget window;
    window.resize(400, 300);
    zentoConfigureUnifiedTitlebar(window, ZentoUnifiedTitlebarMode::unifiedHeader);
    ZentoWindowResizeEdges* edges = ZentoWindowResizeEdges::of(window);
    ASSERT_NE(edges, nullptr);
    std::vector<Qt::Edges> started;
    // Records the requested edges in place of a real system resize.
    edges->startSystemResize = [&](QWindow&, Qt::Edges at) { started.push_back(at); };
    auto* content = new QPushButton("content", &window);
    content->setGeometry(window.rect()); // the edges lie over the content
    zentotest::showAndWait(window);

    struct Case {
        QPoint at;
        Qt::Edges edges;
    };
    // The window covers x 0 to 399 and y 0 to 299. Points near two sides must report both edges in
    // one call, and x = 393, 7 pixels short of the width, already belongs to the content.
    for (const Case& c : {Case{{399, 150}, Qt::RightEdge}, Case{{0, 150}, Qt::LeftEdge},
                          Case{{200, 296}, Qt::BottomEdge}, Case{{200, 2}, Qt::TopEdge},
                          Case{{398, 298}, Qt::RightEdge | Qt::BottomEdge}, Case{{1, 1}, Qt::LeftEdge | Qt::TopEdge},
                          Case{{200, 150}, {}}, Case{{393, 150}, {}}}) {
        started.clear();
        QSignalSpy clicks(content, &QAbstractButton::clicked);
        // Clicking through the window handle makes Qt choose the receiving widget. An event sent
        // to a widget directly would skip the stacking order under test.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, c.at);
        EXPECT_EQ(started, c.edges ? std::vector<Qt::Edges>{c.edges} : std::vector<Qt::Edges>{})
            << c.at.x() << "," << c.at.y();
        EXPECT_EQ(clicks.count(), c.edges ? 0 : 1) << "the content gets only presses away from the edges";
    }

    window.setFixedSize(400, 300);
    EXPECT_EQ(edges->edgesAt(QPointF(399, 150)), Qt::Edges{}) << "a fixed-size window has no edges";
    // setFixedSize() sets both limits, so both are lifted here. With them in place, the empty
    // result below would not show that being maximised is enough.
    window.setMinimumSize(0, 0);
    window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    window.showMaximized();
    EXPECT_EQ(edges->edgesAt(QPointF(0, 0)), Qt::Edges{}) << "nor has a maximised one";
}

TEST_F(WindowDragAreaFixture, TheWindowButtonsStayAboveTheHeaderBar) {
    zentoConfigureUnifiedTitlebar(window, ZentoUnifiedTitlebarMode::unifiedHeader);
    header->hide();
    header->show(); // the bar raises itself whenever it is shown
    QAbstractButton* close = ZentoWindowButtonCluster::of(window)->button(ZentoWindowButtonKind::close);
    // This point lies inside both the button and the header bar, so childAt() returns whichever is
    // stacked higher.
    const QPoint centre = close->mapTo(&window, close->rect().center());
    EXPECT_EQ(window.childAt(centre), close);
}

// The window state carries over from case to case, so the order matters: it stays normal, is
// maximised, restored, then maximised again by an unknown action. "Minimize" is a separate action,
// covered by the header bar test.
TEST_F(WindowDragAreaFixture, NoneDoesNothingAndAnythingElseTogglesMaximised) {
    struct Case {
        const char* action;
        bool maximised;
    };
    quint64 time = 20000;
    for (const Case& c : {Case{"None", false}, Case{"Maximize", true}, Case{"Maximize", false},
                          Case{"something new", true}}) {
        area->doubleClickAction = [&] { return std::string(c.action); };
        press(*area, time);
        press(*area, time + 10, QPoint(5, 5), QEvent::MouseButtonDblClick);
        // Moves the clock far past the double-click interval, so that the next case begins a new
        // click sequence.
        time += 100000;
        EXPECT_EQ(window.isMaximized(), c.maximised) << c.action;
    }
}

} // namespace
} // namespace zentokit
