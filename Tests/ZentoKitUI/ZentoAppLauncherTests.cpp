/*
 * Tests how the application names itself, logs its launch and answers a reopen, using real Qt
 * widgets. The delegate is built from a hand-made bundle and called directly, while the launcher
 * test runs the real event loop and leaves it from a timer. Reopen requests travel through the
 * default notification center, where a small observer counts them. The widgets a test shows are
 * visible to the delegate's search for the main window, so their kind and order matter.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QMenuBar>
#include <QMainWindow>
#include <QSysInfo>
#include <QTest>
#include <QTimer>

#include "Platform/Bundle.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/ProcessName.hpp"
#include "ZentoKitUI/Support/LanguageTestEnvironment.hpp"
#include "ZentoKitUI/Support/UiTestSupport.hpp"
#include "ZentoKit/Design/ZentoAppActivationDelegate.hpp"
#include "ZentoKit/Design/ZentoAppKitLauncher.hpp"
#include "ZentoKit/Design/ZentoAppMenuController.hpp"
#include "ZentoKit/Utilities/ZentoAppLogger.hpp"

namespace zentokit {
namespace {

using zentotest::LanguageTestEnvironment;

platform::Bundle bundleWith(nlohmann::json info) {
    return platform::Bundle(std::move(info), "/nonexistent/bin/demo");
}

// Counts the reopen notifications posted while it lives.
class ReopenWatcher {
public:
    // The callback holds this, so the watcher has to stay where it was built. posts is declared
    // before observation_ and is therefore zero before the observer is registered.
    ReopenWatcher()
        : observation_(platform::NotificationCenter::defaultCenter().addObserver(
              std::string(zentoReopenStudioWindow), [this](const platform::Notification&) { ++posts; })) {}
    int posts = 0;

private:
    platform::NotificationCenter::Observation observation_;
};

TEST(ZentoAppActivationDelegateTests, LogsOneLaunchLineWithTheFallbackVersion) {
    LanguageTestEnvironment environment("en");
    // Neither version key is given, which leads to 1.0.0 and 100 in the line; the display name
    // wins over CFBundleName.
    ZentoAppActivationDelegate delegate(bundleWith({{"CFBundleDisplayName", "Demo"}, {"CFBundleName", "Other"}}));
    delegate.applicationDidFinishLaunching();

    const auto logger = ZentoAppLogger::shared("Demo");
    // Stops the test unless the log lies in the test's own home, since entries from elsewhere
    // would spoil the count below.
    ASSERT_TRUE(logger->currentLogFileURL().string().starts_with(environment.home().string()));
    const auto entries = logger->recentEntries(10, ZentoLogLevel::debug);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "Demo v1.0.0 (100) launched (" + QSysInfo::prettyProductName().toStdString() + ")");
    EXPECT_EQ(entries[0].category, "lifecycle");
    EXPECT_EQ(entries[0].level, ZentoLogLevel::info);
}

TEST(ZentoAppActivationDelegateTests, NamesTheApplicationFromTheBundleOrTheProcess) {
    struct Case {
        nlohmann::json info;
        std::string expected;
    };
    // A value of the wrong type is passed over, as the 7 shows, but an empty display name is a
    // string and is taken as it is. Without both keys the process name is used.
    const Case cases[] = {
        {{{"CFBundleDisplayName", "Demo"}, {"CFBundleName", "DemoBundle"}}, "Demo"},
        {{{"CFBundleName", "DemoBundle"}}, "DemoBundle"},
        {{{"CFBundleDisplayName", 7}, {"CFBundleName", "DemoBundle"}}, "DemoBundle"},
        {{{"CFBundleDisplayName", ""}, {"CFBundleName", "DemoBundle"}}, ""},
        {nlohmann::json::object(), platform::currentProcessName()},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(ZentoAppActivationDelegate::applicationName(bundleWith(entry.info)), entry.expected)
            << entry.info.dump();
    }
    // 27 characters reach up to the opening bracket; what follows names the system and differs
    // between machines.
    EXPECT_EQ(ZentoAppActivationDelegate::launchMessage("Demo", {"2.1.0", "42"}).substr(0, 27),
              "Demo v2.1.0 (42) launched (");
}

TEST(ZentoAppActivationDelegateTests, AReopenWithoutVisibleWindowsAsksTheHost) {
    ReopenWatcher watcher;
    QWidget closedMain;
    ZentoAppActivationDelegate delegate(bundleWith(nlohmann::json::object()));
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(false));
    EXPECT_EQ(watcher.posts, 1);
    EXPECT_FALSE(closedMain.isVisible()) << "the host shows its window, the kit does not";
}

TEST(ZentoAppActivationDelegateTests, AReopenWithOnlyAToolPanelRaisesNothing) {
    ReopenWatcher watcher;
    QWidget closedMain;
    QWidget panel(nullptr, Qt::Tool);
    panel.resize(120, 80);
    zentotest::showAndWait(panel);
    ZentoAppActivationDelegate delegate(bundleWith(nlohmann::json::object()));
    // true reports a visible window, so the host is not asked; the panel is a tool window and does
    // not count as the main one.
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(true));
    EXPECT_EQ(watcher.posts, 0);
    EXPECT_EQ(ZentoAppActivationDelegate::studioWindow(), nullptr);
    EXPECT_FALSE(closedMain.isVisible());
    EXPECT_TRUE(panel.isVisible());
}

TEST(ZentoAppActivationDelegateTests, TheFirstNormalWindowIsTheMainWindow) {
    QWidget panel(nullptr, Qt::Tool);
    QWidget first;
    QWidget second;
    // The panel is shown first, so being first on screen is not enough to be picked.
    for (QWidget* window : {&panel, &first, &second}) {
        window->resize(120, 80);
        zentotest::showAndWait(*window);
    }
    EXPECT_EQ(ZentoAppActivationDelegate::studioWindow(), &first);
    first.hide();
    EXPECT_EQ(ZentoAppActivationDelegate::studioWindow(), &second);
}

// Launches through the launcher and ends the event loop once the delayed
// activation restored the minimised main window.
class RecordingDelegate : public ZentoAppActivationDelegate {
public:
    explicit RecordingDelegate(QWidget& main)
        : ZentoAppActivationDelegate(bundleWith({{"CFBundleDisplayName", "LaunchDemo"}})), main_(main) {}

    // The minimised state is read before the base class runs. The restore comes later, so a timer
    // looks every 10 ms and leaves the loop with 7, a status the test can tell from a normal 0.
    void applicationDidFinishLaunching() override {
        ++launches;
        minimisedAtLaunch = main_.isMinimized();
        ZentoAppActivationDelegate::applicationDidFinishLaunching();
        auto* poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, qApp, [this, poll] {
            if (!main_.isMinimized()) {
                poll->deleteLater();
                QApplication::exit(7);
            }
        });
        poll->start(10);
    }

    int launches = 0;
    bool minimisedAtLaunch = false;

private:
    QWidget& main_;
};

TEST(ZentoAppKitLauncherTests, RunsTheLoopAndRestoresAMinimisedMainWindowAfterLaunch) {
    LanguageTestEnvironment environment("en");
    QMainWindow main;
    main.resize(320, 200);
    zentotest::showAndWait(main);
    main.showMinimized();
    ASSERT_TRUE(main.isMinimized());

    auto delegate = std::make_shared<RecordingDelegate>(main);
    QMenuBar bar;
    const int status = ZentoAppKitLauncher::run(
        *qApp, "LaunchDemo", delegate, [] { return ZentoLanguage::en; }, {}, {}, {}, std::nullopt, {}, "w",
        ZentoKeyModifiers::command(), {.menuBar = &bar});

    EXPECT_EQ(status, 7) << "the event loop's own status";
    EXPECT_EQ(delegate->launches, 1);
    EXPECT_TRUE(delegate->minimisedAtLaunch);
    EXPECT_FALSE(main.isMinimized());
    EXPECT_TRUE(main.isVisible());
    ASSERT_NE(ZentoAppKitLauncher::menuController(), nullptr);
    EXPECT_EQ(ZentoAppKitLauncher::delegate(), delegate.get());
    // With no file elements the bar gets three menus: application, Edit and Window.
    ASSERT_EQ(bar.actions().size(), 3);
    EXPECT_EQ(bar.actions()[0]->text(), "LaunchDemo");
    EXPECT_EQ(bar.actions()[2]->text(), "Window");

    // run() has returned, yet the launcher still answers for its delegate; with the window hidden
    // the reopen becomes a notification.
    ReopenWatcher watcher;
    main.hide();
    EXPECT_TRUE(ZentoAppKitLauncher::reopen());
    EXPECT_EQ(watcher.posts, 1) << "nothing on screen: the host is asked";
}

} // namespace
} // namespace zentokit
