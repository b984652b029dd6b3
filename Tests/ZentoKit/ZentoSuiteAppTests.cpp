#include "ZentoKit/System/ZentoSuiteApp.hpp"

#include "Platform/SessionBus.hpp"
#include "ZentoKit/SuiteTestSupport.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>

using namespace zentokit;
using namespace std::chrono_literals;
using zentotest::SuiteHome;

TEST(ZentoSuiteAppTable, NamesKeysIdentifiersAndSymbols) {
    const auto& all = allZentoSuiteApps();
    ASSERT_EQ(all.size(), 49u);
    EXPECT_EQ(all[0], ZentoSuiteApp::zentoDravo);
    EXPECT_EQ(all[34], ZentoSuiteApp::zentoQuarn);
    EXPECT_EQ(all[48], ZentoSuiteApp::zentoLenza);

    EXPECT_EQ(rawValue(ZentoSuiteApp::zentoMerlo), "ZentoMerlo");
    EXPECT_EQ(lowercasedKey(ZentoSuiteApp::zentoMerlo), "zentomerlo");
    EXPECT_EQ(bundleIdentifier(ZentoSuiteApp::zentoMerlo), "com.kelvane.zentomerlo");
    EXPECT_EQ(symbolName(ZentoSuiteApp::zentoMerlo), "memorychip.fill");
    EXPECT_EQ(symbolName(ZentoSuiteApp::zentoQuarn), "server.rack");
    EXPECT_EQ(symbolName(ZentoSuiteApp::zentoTesvo), "envelope.badge.shield.half.filled.fill");

    std::set<std::string> names;
    for (ZentoSuiteApp app : all) {
        names.insert(std::string(rawValue(app)));
        EXPECT_EQ(zentoSuiteAppFromRawValue(rawValue(app)), app);
        EXPECT_EQ(bundleIdentifier(app), "com.kelvane." + lowercasedKey(app));
    }
    EXPECT_EQ(names.size(), 49u);
}

TEST(ZentoSuiteAppTable, OnlyTheExactDisplayNameParses) {
    for (const char* text : {"zentomerlo", "ZENTOMERLO", " ZentoMerlo", "ZentoMerlo ", "com.kelvane.zentomerlo", ""}) {
        EXPECT_EQ(zentoSuiteAppFromRawValue(text), std::nullopt) << text;
    }
    EXPECT_EQ(nlohmann::json(ZentoSuiteApp::zentoMerlo).dump(), "\"ZentoMerlo\"");
    EXPECT_EQ(nlohmann::json::parse("\"ZentoQuarn\"").get<ZentoSuiteApp>(), ZentoSuiteApp::zentoQuarn);
    EXPECT_THROW(nlohmann::json::parse("\"zentoquarn\"").get<ZentoSuiteApp>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json::parse("7").get<ZentoSuiteApp>(), nlohmann::json::exception);
}

TEST(ZentoSuiteAppDesktop, TheUsersEntryIsFoundBeforeTheSystems) {
    SuiteHome home;
    const auto app = ZentoSuiteApp::zentoBrisu;
    EXPECT_EQ(installedURL(app), std::nullopt);
    EXPECT_FALSE(isInstalled(app));

    const auto system = home / "system/applications/com.kelvane.zentobrisu.desktop";
    zentotest::writeFile(system, "[Desktop Entry]\nExec=/bin/true\n");
    EXPECT_EQ(installedURL(app), system);

    const auto user = home.installEntry(app, "/bin/true");
    EXPECT_EQ(installedURL(app), user);
    EXPECT_TRUE(isInstalled(app));
}

TEST(ZentoSuiteAppDesktop, TheInstalledProgramRunsNotAProcessOfTheSameName) {
    SuiteHome home;
    const auto app = ZentoSuiteApp::zentoQuarn;
    // The command-line tool goes by the application's key, and another program
    // by its display name: neither is the application.
    zentotest::RunningCopy tool(home / "bin", "zentoquarn");
    zentotest::RunningCopy namesake(home / "bin", "ZentoQuarn");
    EXPECT_FALSE(isRunning(app));
    bool launched = true;
    platform::MainExecutor::shared().post([&] { launched = launch(app); });
    platform::MainExecutor::shared().poll();
    EXPECT_FALSE(launched) << "neither running nor installed";

    // The program its desktop entry starts, named through a link there.
    zentotest::RunningCopy program(home / "opt", "zentoquarn-desktop");
    std::filesystem::create_directories(home / "links");
    std::filesystem::create_symlink(program.program(), home / "links/zentoquarn-desktop");
    home.installEntry(app, home / "links/zentoquarn-desktop");
    EXPECT_TRUE(isRunning(app));

    // Running without a bus name: nothing can raise it.
    launched = true;
    platform::MainExecutor::shared().post([&] { launched = launch(app); });
    platform::MainExecutor::shared().poll();
    EXPECT_FALSE(launched);

    program.stop();
    EXPECT_FALSE(isRunning(app));
}

TEST(ZentoSuiteAppDesktop, LaunchActivatesTheHolderOfTheBusName) {
    if (!zentotest::hasSessionBus()) GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
    SuiteHome home;
    const auto app = ZentoSuiteApp::zentoHestu;
    std::atomic<int> activations{0};
    {
        // A differently cased name counts as the same application.
        platform::SessionBusNameClaim claim("com.kelvane.ZentoHestu", [&] { ++activations; });
        ASSERT_TRUE(claim.isOwned());
        EXPECT_TRUE(isRunning(app));

        bool launched = false;
        platform::MainExecutor::shared().post([&] { launched = launch(app); });
        ASSERT_TRUE(zentotest::driveMainUntil([&] { return activations.load() == 1; }));
        EXPECT_TRUE(launched);
    }
    EXPECT_FALSE(isRunning(app));
}

TEST(ZentoSuiteAppDesktop, LaunchStartsTheInstalledEntryOrNothing) {
    SuiteHome home;
    const auto app = ZentoSuiteApp::zentoCrito;
    const auto marker = home / "started";
    const auto script = zentotest::writeScript(home / "bin/crito", "echo started > '" + marker.string() + "'");

    home.installEntry(app, script);
    bool launched = false;
    platform::MainExecutor::shared().post([&] { launched = launch(app); });
    platform::MainExecutor::shared().poll();
    EXPECT_TRUE(launched);
    ASSERT_TRUE(zentotest::driveMainUntil([&] { return std::filesystem::exists(marker); }));
}

TEST(ZentoSuiteAppDesktop, LaunchOfAnAppNeitherRunningNorInstalledStartsNothing) {
    SuiteHome home;
    const auto app = ZentoSuiteApp::zentoPheso;
    bool launched = true;
    platform::MainExecutor::shared().post([&] { launched = launch(app); });
    platform::MainExecutor::shared().poll();
    EXPECT_FALSE(launched);
    EXPECT_FALSE(isRunning(app));
}
