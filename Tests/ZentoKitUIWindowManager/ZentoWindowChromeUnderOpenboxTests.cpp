#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QStyleHints>
#include <QTest>
#include <QWindow>

#include "Platform/Subprocess.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoKit/Design/ZentoAppMenuController.hpp"
#include "ZentoKit/Design/ZentoFloatingPanel.hpp"
#include "ZentoKit/Design/ZentoFloatingPanelController.hpp"
#include "ZentoKit/Design/ZentoUnifiedHeaderBar.hpp"
#include "ZentoKit/Design/ZentoUnifiedTitlebar.hpp"
#include "ZentoKit/Design/ZentoWindowButtonCluster.hpp"
#include "ZentoKit/Design/ZentoWindowDragArea.hpp"
#include "ZentoKitUI/Support/UiTestSupport.hpp"

namespace zentokit {
namespace {

// Real pointer input through XTEST, as a user's hand would give it; the
// program handles each step before the next.
void pointer(const std::vector<std::string>& steps) {
    const auto result = zentotest::runProgram("xdotool", steps);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    QTest::qWait(250);
}

void moveTo(QPoint global) {
    pointer({"mousemove", "--sync", std::to_string(global.x()), std::to_string(global.y())});
}

// A frameless kit window with a header bar, under Openbox.
class WindowChromeUnderOpenbox : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        window.resize(600, 400);
        zentoConfigureUnifiedTitlebar(window, ZentoUnifiedTitlebarMode::unifiedHeader);
        header = new ZentoUnifiedHeaderBar(new QLabel("Title"), 52, 16, 8, Qt::transparent, &window);
        header->setGeometry(0, 0, 600, 52);
        header->dragArea()->doubleClickAction = [] { return std::string("Maximize"); };
        zentotest::showAndWait(window);
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QTest::qWait(300); // placed by the window manager
    }

    QPoint onScreen(QPoint inWindow) const { return window.mapToGlobal(inWindow); }
    QPoint discCentre(ZentoWindowButtonKind kind) const {
        const QAbstractButton* disc = ZentoWindowButtonCluster::of(window)->button(kind);
        return disc->mapToGlobal(disc->rect().center());
    }

    QWidget window;
    ZentoUnifiedHeaderBar* header = nullptr;
};

TEST_F(WindowChromeUnderOpenbox, TheWindowButtonsTakeTheirClicks) {
    moveTo(discCentre(ZentoWindowButtonKind::zoom));
    pointer({"click", "1"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isMaximized(); }));
    moveTo(discCentre(ZentoWindowButtonKind::zoom));
    pointer({"click", "1"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isMaximized(); }));

    moveTo(discCentre(ZentoWindowButtonKind::minimize));
    pointer({"click", "1"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isMinimized(); }));
    window.showNormal();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    moveTo(discCentre(ZentoWindowButtonKind::close));
    pointer({"click", "1"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }));
}

TEST_F(WindowChromeUnderOpenbox, TheHeaderZoomsOnADoubleClickAndMovesTheWindowOnADrag) {
    const QPoint empty(400, 26);
    moveTo(onScreen(empty));
    pointer({"click", "--repeat", "2", "--delay", "80", "1"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isMaximized(); }));
    moveTo(onScreen(empty));
    pointer({"click", "--repeat", "2", "--delay", "80", "1"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isMaximized(); }));
    QTest::qWait(300);

    const QPoint before = window.frameGeometry().topLeft();
    const QPoint start = onScreen(empty);
    moveTo(start);
    pointer({"mousedown", "1"});
    moveTo(start + QPoint(20, 10));
    moveTo(start + QPoint(60, 40));
    pointer({"mouseup", "1"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.frameGeometry().topLeft() == before + QPoint(60, 40); }))
        << "the point pressed stays under the pointer; the window moved by "
        << (window.frameGeometry().topLeft() - before).x() << ", " << (window.frameGeometry().topLeft() - before).y();
    EXPECT_FALSE(window.isMaximized()) << "a drag is no double click";

    // The move leaves the pointer to the program as it was: the next double
    // click is still one (elsewhere: the pointer is on the pressed point).
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    moveTo(onScreen(empty + QPoint(40, 4)));
    pointer({"click", "--repeat", "2", "--delay", "80", "1"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isMaximized(); })) << "a double click after a drag";
}

TEST_F(WindowChromeUnderOpenbox, TheEdgesResizeTheFramelessWindow) {
    const QSize before = window.size();
    const QPoint corner = onScreen(QPoint(window.width() - 2, window.height() - 2));
    moveTo(corner);
    pointer({"mousedown", "1"});
    moveTo(corner + QPoint(40, 30));
    moveTo(corner + QPoint(80, 60));
    pointer({"mouseup", "1"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.size() != before; }));
    EXPECT_GE(window.width(), before.width() + 60);
    EXPECT_GE(window.height(), before.height() + 40);

    const QSize wider = window.size();
    const QPoint left = onScreen(QPoint(1, window.height() / 2));
    moveTo(left);
    pointer({"mousedown", "1"});
    moveTo(left - QPoint(30, 0));
    moveTo(left - QPoint(50, 0));
    pointer({"mouseup", "1"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.width() >= wider.width() + 40; }));
    EXPECT_EQ(window.height(), wider.height()) << "the left edge changes the width only";
}

TEST(FloatingPanelUnderOpenbox, ItsBackgroundMovesItAndOnlyAnotherWindowDismissesIt) {
    QWidget other;
    other.setGeometry(20, 20, 200, 150);
    zentotest::showAndWait(other);
    int dismissals = 0;
    ZentoFloatingPanelController controller(QSize(240, 200), true, [&] { ++dismissals; });
    controller.show(false, QRect(500, 300, 240, 200), [] { return std::make_unique<QWidget>(); });
    ZentoFloatingPanel& panel = *controller.panel();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    QTest::qWait(300);

    const QPoint background = panel.mapToGlobal(QPoint(120, 100));
    moveTo(background);
    pointer({"click", "1"});
    EXPECT_TRUE(panel.isVisible()) << "a click on its background";
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval()); // the next press starts afresh

    const QPoint before = panel.frameGeometry().topLeft();
    pointer({"mousedown", "1"});
    moveTo(background + QPoint(20, 10));
    moveTo(background + QPoint(60, 30));
    pointer({"mouseup", "1"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.frameGeometry().topLeft() == before + QPoint(60, 30); }))
        << "the point pressed stays under the pointer; the panel moved by "
        << (panel.frameGeometry().topLeft() - before).x() << ", " << (panel.frameGeometry().topLeft() - before).y();
    EXPECT_TRUE(panel.isVisible()) << "moving it is no dismissal";
    EXPECT_EQ(dismissals, 0);

    moveTo(other.mapToGlobal(QPoint(100, 75)));
    pointer({"click", "1"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel.isVisible(); })) << "another window took the focus";
    EXPECT_EQ(dismissals, 1);
}

// The ICCCM state the window manager gave a window ("Normal", "Iconic").
std::string windowState(const std::string& window) {
    const auto result = zentotest::runProgram("xprop", {"-id", window, "WM_STATE"});
    const std::size_t at = result.out.find("window state: ");
    if (at == std::string::npos) return "";
    const std::size_t start = at + std::string("window state: ").size();
    return result.out.substr(start, result.out.find('\n', start) - start);
}

// Another program with a plain top-level window (no window type, so a normal
// one), shown by the window manager; gives its window id.
std::string launchOtherProgram(const std::string& name, const std::string& geometry,
                               std::shared_ptr<platform::Subprocess>& process) {
    platform::SubprocessOptions options;
    options.executable = "/usr/bin/xmessage";
    options.arguments = {"-name", name, "-geometry", geometry, "another program"};
    options.discardOutput = true;
    process = platform::Subprocess::launch(options);
    const auto found = zentotest::runProgram("xdotool", {"search", "--sync", "--classname", name});
    EXPECT_EQ(found.exitCode, 0) << found.err;
    const std::string window = found.out.substr(0, found.out.find('\n'));
    EXPECT_TRUE(QTest::qWaitFor([&] { return windowState(window) == "Normal"; })) << windowState(window);
    return window;
}

QAction* applicationMenuAction(const ZentoAppMenuController& controller, const QString& title) {
    for (QAction* action : controller.mainMenu().front()->actions()) {
        if (action->text() == title) return action;
    }
    return nullptr;
}

// Hide Others minimises every other program's window and leaves ours; Show All
// brings back what it minimised, as it brings back our own hidden windows.
TEST(HideOthersUnderOpenbox, MinimisesTheOtherProgramsWindowsAndShowAllBringsThemBack) {
    QWidget own;
    own.setGeometry(40, 40, 300, 200);
    zentotest::showAndWait(own);
    std::shared_ptr<platform::Subprocess> first;
    std::shared_ptr<platform::Subprocess> second;
    const std::string firstWindow = launchOtherProgram("zentoHideOthersFirst", "+500+300", first);
    const std::string secondWindow = launchOtherProgram("zentoHideOthersSecond", "+700+450", second);
    ASSERT_FALSE(firstWindow.empty());
    ASSERT_FALSE(secondWindow.empty());

    ZentoAppMenuController controller("Demo", [] { return ZentoLanguage::en; }, {}, {}, {}, std::nullopt, {}, "w",
                                      ZentoKeyModifiers::command());
    QAction* hideOthers = applicationMenuAction(controller, QStringLiteral("Hide Others"));
    QAction* showAll = applicationMenuAction(controller, QStringLiteral("Show All"));
    ASSERT_NE(hideOthers, nullptr);
    ASSERT_NE(showAll, nullptr);
    ASSERT_TRUE(hideOthers->isEnabled()) << "an X11 session with a window manager";
    hideOthers->trigger();

    for (const std::string& window : {firstWindow, secondWindow}) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return windowState(window) == "Iconic"; }))
            << "the other program's window " << window << " is " << windowState(window);
    }
    QTest::qWait(300);
    EXPECT_TRUE(own.isVisible());
    EXPECT_FALSE(own.isMinimized()) << "our own window stays";
    EXPECT_EQ(windowState(std::to_string(own.winId())), "Normal");

    showAll->trigger();
    for (const std::string& window : {firstWindow, secondWindow}) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return windowState(window) == "Normal"; }))
            << "after Show All the other program's window " << window << " is " << windowState(window);
    }
    EXPECT_EQ(windowState(std::to_string(own.winId())), "Normal");
    first->terminate();
    second->terminate();
}

} // namespace
} // namespace zentokit
