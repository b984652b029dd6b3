// The built desktop application end to end: under a private Xvfb and a
// private session bus, with HOME and the XDG folders in a temporary folder and
// every port chosen at run time.
#include "Platform/DistributedNotificationCenter.hpp"
#include "Support/ChildWithOutput.hpp"
#include "Support/LoopbackHTTPPeer.hpp"
#include "Support/PrivateSessionBus.hpp"
#include "Support/RunningHost.hpp"
#include "Support/TakenPort.hpp"
#include "Support/TestSupport.hpp"
#include "Support/XvfbServer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zentotest::RunningHost;

const std::vector<std::string> kAnyPorts{"--http-port", "0", "--https-port", "0", "--dns-port", "0",
                                         "--smtp-port", "0", "--dump-port", "0"};

std::string curl(const std::vector<std::string>& args) {
    std::vector<std::string> all{"-sS", "--max-time", "30"};
    all.insert(all.end(), args.begin(), args.end());
    return zentotest::runProgram("curl", all).out;
}

// The processes whose parent is `parent`.
std::set<pid_t> childrenOf(pid_t parent) {
    std::set<pid_t> children;
    DIR* proc = ::opendir("/proc");
    if (!proc) return children;
    while (dirent* entry = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) {
            children.insert(pid);
        }
    }
    ::closedir(proc);
    return children;
}

bool isAlive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

// A desktop session of the test's own: X server, session bus, home folders.
class DesktopSession : public ::testing::Test {
protected:
    void SetUp() override {
        ZENTO_START_XVFB(xvfb_);
        bus_ = std::make_unique<zentotest::PrivateSessionBus>();
        const auto runtime = home_.path() / "run";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        std::map<std::string, std::optional<std::string>> environment{
            {"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
            {"XDG_RUNTIME_DIR", runtime.string()},
            {"QT_QPA_PLATFORM", "xcb"},
            {"ZENTOQUARN_DESKTOP_TEST_STATUS", "1"},
            {"XDG_CURRENT_DESKTOP", std::nullopt},
        };
        for (const auto& [name, value] : zentotest::homeEnvironment(home_.path())) environment[name] = value;
        environment_ = std::make_unique<zentotest::ScopedEnvironment>(environment);
    }

    // The test's StatusNotifierWatcher, ready on the bus.
    void startWatcher() {
        watcher_ = zentotest::ChildWithOutput::start(ZENTO_SNI_WATCHER_PATH, {});
        ASSERT_TRUE(watcher_);
        ASSERT_EQ(watcher_->readLine(30000).value_or("(nothing)"), "watcher ready");
    }

    // The watcher's next line starting with `prefix`, without the prefix.
    std::string watcherLine(const std::string& prefix) {
        for (;;) {
            const auto line = watcher_->readLine(60000);
            if (!line) return "(no line " + prefix + ")";
            if (line->starts_with(prefix)) return line->substr(prefix.size());
        }
    }

    std::unique_ptr<RunningHost> startDesktop(const std::vector<std::string>& args = kAnyPorts) {
        RunningHost::Options options;
        options.program = ZENTO_DESKTOP_PATH;
        return std::make_unique<RunningHost>(home_.path(), args, options);
    }

    // Activates the tray item as a panel does on a click.
    void clickTrayItem(const std::string& item) {
        const auto slash = item.find('/');
        const auto result = zentotest::runProgram(
            "dbus-send", {"--session", "--print-reply", "--dest=" + item.substr(0, slash), item.substr(slash),
                          "org.kde.StatusNotifierItem.Activate", "int32:0", "int32:0"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }

    std::unique_ptr<zentotest::XvfbServer> xvfb_;
    zentotest::TempDir home_;
    std::unique_ptr<zentotest::PrivateSessionBus> bus_;
    std::unique_ptr<zentotest::ScopedEnvironment> environment_;
    std::optional<zentotest::ChildWithOutput> watcher_;
};

TEST(DesktopBinary, HelpUsageErrorsAndIconExport) {
    const auto help = zentotest::runProgram(ZENTO_DESKTOP_PATH, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: zentoquarn-desktop [options]\n", 0), 0u) << help.out;
    EXPECT_EQ(zentotest::runProgram(ZENTO_DESKTOP_PATH, {"--http-port", "70000"}).exitCode, 2);
    EXPECT_EQ(zentotest::runProgram(ZENTO_DESKTOP_PATH, {"--size", "64"}).exitCode, 2);

    zentotest::TempDir folder;
    const auto icon = folder / "icon.png";
    const auto exported = zentotest::runProgram(ZENTO_DESKTOP_PATH, {"--export-icon", icon.string(), "--size", "64"});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    const std::string png = zentotest::readFile(icon);
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // IHDR: width and height, big-endian, at bytes 16 and 20.
    EXPECT_EQ(static_cast<unsigned char>(png[19]), 64);
    EXPECT_EQ(static_cast<unsigned char>(png[23]), 64);
    EXPECT_EQ(zentotest::runProgram(ZENTO_DESKTOP_PATH, {"--export-icon", icon.string(), "--size", "8"}).exitCode, 2)
        << "too small for the tile";
}

TEST_F(DesktopSession, TrayPanelReloadAndCleanStop) {
    startWatcher();
    auto desktop = startDesktop();
    desktop->waitForLine(R"(^test: reload 1 on the runtime thread$)");

    // The item as the panel sees it.
    const std::string item = watcherLine("item ");
    EXPECT_EQ(watcherLine("title "), "ZentoQuarn");
    EXPECT_EQ(watcherLine("tooltip "), "ZentoQuarn");
    const std::string icon = watcherLine("icon ");
    EXPECT_TRUE(std::regex_match(icon, std::regex(R"(\d+x\d+|name .+)"))) << icon;

    // A click shows the panel; its server card carries the host's status lines.
    clickTrayItem(item);
    desktop->waitForLine(R"(^test: panel shown$)");
    const std::string port = desktop->waitForLine(R"(^test: panel row HTTP server: running on port (\d+)$)");

    const auto folder = home_.path() / "Projects" / "shop";
    zentotest::writeFile(folder / "index.php", "<?php echo 'shop ' . (6 * 7);");
    desktop->mark();
    const auto link = zentotest::runCLI(home_.path(), {"link"}, {{}, folder, ""});
    ASSERT_EQ(link.exitCode, 0) << link.err;
    desktop->waitForLine(R"(^test: panel row 1 site$)");
    EXPECT_EQ(curl({"--resolve", "shop.test:" + port + ":127.0.0.1", "http://shop.test:" + port + "/"}), "shop 42");

    // The second click hides it.
    clickTrayItem(item);
    desktop->waitForLine(R"(^test: panel hidden$)");

    // A PHP worker serves the page; SIGTERM ends it with everything else.
    const std::set<pid_t> children = childrenOf(desktop->pid());
    EXPECT_FALSE(children.empty());
    EXPECT_EQ(desktop->signalAndWait(SIGTERM), 0);
    for (const pid_t child : children) EXPECT_FALSE(isAlive(child)) << "child " << child << " outlived the desktop";
    EXPECT_NE(zentotest::runProgram("curl", {"-sS", "--max-time", "5", "http://127.0.0.1:" + port + "/"}).exitCode, 0);
}

TEST_F(DesktopSession, CaughtMailAndDumpsAreShownWholeInThePanelAndNeverLogged) {
    startWatcher();
    auto desktop = startDesktop();
    desktop->waitForLine(R"(^test: reload 1 on the runtime thread$)");
    clickTrayItem(watcherLine("item "));
    desktop->waitForLine(R"(^test: panel shown$)");
    const std::string smtpPort = desktop->waitForLine(R"(^test: panel row SMTP mail catcher: running on port (\d+)$)");
    const std::string dumpPort = desktop->waitForLine(R"(^test: panel row Dump server: running on port (\d+)$)");

    const std::string secret = "https://shop.test/reset?token=s3cr3t-t0ken-42";
    const auto mail = zentotest::runProgram(
        "swaks", {"--server", "127.0.0.1", "--port", smtpPort, "--from", "shop@shop.test", "--to", "ada@example.test",
                  "--header", "Subject: Reset your password", "--add-header", "Content-Type: text/html",
                  "--body", "<p>Your code is <b>482913</b></p><p><a href=\"" + secret + "\">" + secret + "</a></p>",
                  "--silent", "2"});
    ASSERT_EQ(mail.exitCode, 0) << mail.out << mail.err;
    desktop->waitForLine(R"(^test: panel caught Reset your password — shop@shop\.test · \d\d:\d\d:\d\d$)");
    desktop->waitForLine(R"(^test: panel caught text Codes:$)");
    desktop->waitForLine(R"(^test: panel caught text   482913$)");
    desktop->waitForLine("^test: panel caught text   https://shop\\.test/reset\\?token=s3cr3t-t0ken-42$");
    desktop->waitForLine(R"(^test: panel caught text [^<>]*Your code is 482913[^<>]*$)"); // the HTML without its tags

    desktop->mark();
    EXPECT_NE(curl({"-X", "POST", "--data", R"({"label":"cart","origin":"shop.test","payload":{"items":2}})",
                    "http://127.0.0.1:" + dumpPort + "/dump"})
                  .find(R"("ok":true)"),
              std::string::npos);
    desktop->waitForLine(R"(^test: panel caught cart — shop\.test · \d\d:\d\d:\d\d$)");
    desktop->waitForLine(R"(^test: panel caught Reset your password — )");
    desktop->waitForLine(R"(^test: panel caught text   "items": 2$)");
    EXPECT_EQ(desktop->signalAndWait(SIGTERM), 0);

    // The user's mail is theirs: no log or other file of the session holds it.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.path())) {
        if (!entry.is_regular_file()) continue;
        const std::string content = zentotest::readFile(entry.path());
        EXPECT_EQ(content.find("s3cr3t-t0ken"), std::string::npos) << entry.path();
        EXPECT_EQ(content.find("Reset your password"), std::string::npos) << entry.path();
    }
}

TEST_F(DesktopSession, ReloadBurstIsCoalescedOffTheGuiThread) {
    auto desktop = startDesktop();
    desktop->waitForLine(R"(^test: reload 1 on the runtime thread$)");
    desktop->mark();
    for (int i = 0; i < 20; ++i) platform::DistributedNotificationCenter::post("com.kelvane.zentoquarn.reloadRegistry");
    desktop->waitForLine(R"(^test: reload 2 on the runtime thread$)");
    // Whatever of the burst is still queued settles well within this.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(desktop->output().find("test: reload 4 "), std::string::npos) << desktop->output();
    EXPECT_EQ(desktop->signalAndWait(SIGTERM), 0);
}

// Without a tray the status panel is an ordinary window: it shows the
// servers, closing it leaves them serving, a second start shows it again, and
// the tray icon appears once a tray does.
TEST_F(DesktopSession, WithoutATrayThePanelIsAWindowAndATrayLaterGetsTheIcon) {
    auto desktop = startDesktop();
    desktop->waitForLine(R"(^No system tray is available: showing the status panel as a window\. Closing it leaves )"
                         R"(the servers running; run zentoquarn-desktop again to show it, and choose Quit ZentoQuarn )"
                         R"(in its menu to stop them\.$)");
    desktop->waitForLine(R"(^test: panel window shown$)");
    const std::string port = desktop->waitForLine(R"(^test: panel row HTTP server: running on port (\d+)$)");
    EXPECT_EQ(desktop->output().find("test: studio window shown"), std::string::npos);

    // Closed with the program's Close Window key, as a person would.
    const auto found = zentotest::runProgram("xdotool", {"search", "--onlyvisible", "--name", "^ZentoQuarn$"});
    ASSERT_EQ(found.exitCode, 0) << found.err;
    const std::string window = found.out.substr(0, found.out.find('\n'));
    // The window carries the application's icon, not the toolkit's generic one.
    const auto icon = zentotest::runProgram("xprop", {"-id", window, "_NET_WM_ICON"});
    EXPECT_EQ(icon.out.rfind("_NET_WM_ICON(CARDINAL) = ", 0), 0u) << icon.out << icon.err;
    const auto closed = zentotest::runProgram("xdotool", {"windowfocus", "--sync", window, "key", "ctrl+w"});
    ASSERT_EQ(closed.exitCode, 0) << closed.err;
    desktop->waitForLine(R"(^test: panel window hidden$)");
    EXPECT_EQ(zentotest::runProgram("curl", {"-sS", "-o", "/dev/null", "--max-time", "30", "http://127.0.0.1:" + port + "/"})
                  .exitCode,
              0)
        << "the servers stop only with Quit";

    desktop->mark();
    const auto second = zentotest::runProgram(ZENTO_DESKTOP_PATH, kAnyPorts);
    EXPECT_EQ(second.exitCode, 0) << second.err;
    desktop->waitForLine(R"(^test: reopen requested$)");
    desktop->waitForLine(R"(^test: panel window shown$)");

    desktop->mark();
    startWatcher();
    EXPECT_FALSE(watcherLine("item ").empty());
    desktop->waitForLine(R"(^test: tray icon shown$)");
    EXPECT_EQ(desktop->signalAndWait(SIGINT), 0);
}

// A StatusNotifier watcher that takes every question and never answers (a
// hung panel): while the program keeps looking for a tray, the window goes on
// answering. Each request to show it again is answered at once, over more
// than one round of the look (every 2 s, each question given 5 s).
TEST_F(DesktopSession, AWatcherThatNeverAnswersNeverFreezesTheWindow) {
    auto silent = zentotest::ChildWithOutput::start(ZENTO_SNI_WATCHER_PATH, {"--never-answer"});
    ASSERT_TRUE(silent);
    ASSERT_EQ(silent->readLine(30000).value_or("(nothing)"), "watcher ready (silent)");
    auto desktop = startDesktop();
    // The first question, asked before any window: the program still takes
    // what reaches it while the watcher keeps it waiting.
    desktop->waitForLine(R"(^test: tray watcher asked$)");
    const auto askedAtStart = std::chrono::steady_clock::now();
    platform::DistributedNotificationCenter::post("com.kelvane.reopenStudioWindow",
                                                  std::string("com.kelvane.zentoquarn"));
    desktop->waitForLine(R"(^test: reopen requested$)");
    EXPECT_LT(std::chrono::steady_clock::now() - askedAtStart, 2s) << "a request waited for the watcher's time-out";
    EXPECT_EQ(desktop->output().find("test: panel window shown"), std::string::npos) << desktop->output();
    desktop->waitForLine(R"(^test: panel window shown$)");
    std::chrono::steady_clock::duration longest{};
    const auto until = std::chrono::steady_clock::now() + 12s;
    int answered = 0;
    while (std::chrono::steady_clock::now() < until) {
        desktop->mark();
        const auto asked = std::chrono::steady_clock::now();
        platform::DistributedNotificationCenter::post("com.kelvane.reopenStudioWindow",
                                                      std::string("com.kelvane.zentoquarn"));
        desktop->waitForLine(R"(^test: reopen requested$)");
        longest = std::max(longest, std::chrono::steady_clock::now() - asked);
        ++answered;
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_GE(answered, 5);
    EXPECT_LT(longest, 2s) << "the window did not answer for "
                           << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms";
    EXPECT_EQ(desktop->signalAndWait(SIGTERM), 0);
}

// A port another program holds: the panel says why the server does not run,
// in the host's words, and keeps saying it; the terminal says what to do.
TEST_F(DesktopSession, APortInUseIsShownWithItsReasonInThePanel) {
    zentotest::TakenPort taken;
    const std::string port = std::to_string(taken.port());
    auto args = kAnyPorts;
    args[1] = port;
    startWatcher();
    auto desktop = startDesktop(args);
    desktop->waitForLine("^HTTP server: port " + port + " is in use: pass --http-port N or set ");
    const std::string item = watcherLine("item ");
    clickTrayItem(item);
    desktop->waitForLine(R"(^test: panel shown$)");
    desktop->waitForLine("^test: panel row HTTP server: not running \\(HTTP port " + port +
                         ": Address already in use\\)$");
    // Whatever follows the failure has come well within this; the panel's
    // next line shows everything printed before it was read.
    std::this_thread::sleep_for(2s);
    clickTrayItem(item);
    desktop->waitForLine(R"(^test: panel hidden$)");
    EXPECT_EQ(desktop->output().find("test: panel row HTTP server: stopped"), std::string::npos) << desktop->output();
    EXPECT_EQ(desktop->output().find("HTTP server: stopped"), std::string::npos) << desktop->output();
    EXPECT_EQ(desktop->signalAndWait(SIGTERM), 0);
}

TEST_F(DesktopSession, ASecondStartShowsTheFirstOnesStudioWindow) {
    startWatcher();
    auto desktop = startDesktop();
    desktop->waitForLine(R"(^test: reload 1 on the runtime thread$)");
    watcherLine("item ");
    EXPECT_EQ(desktop->output().find("test: studio window shown"), std::string::npos);

    const auto second = zentotest::runProgram(ZENTO_DESKTOP_PATH, kAnyPorts);
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_NE(second.out.find("ZentoQuarn is already running"), std::string::npos) << second.out;
    desktop->waitForLine(R"(^test: reopen requested$)");
    desktop->waitForLine(R"(^test: studio window shown$)");
    EXPECT_EQ(desktop->signalAndWait(SIGTERM), 0);
}

// The tray menu as a StatusNotifier panel reads it over dbusmenu. GTK panels
// parse each key by its keysym name and drop a shortcut whose key they do not
// know, so "Ctrl+," must go out as Control and "comma"; a click on an item
// goes through to its action, and the menu's updates reach the panel with the
// same names. Labels go out in dbusmenu's own terms.
TEST_F(DesktopSession, TheTrayMenuNamesItsKeysAsAGtkPanelParsesThem) {
    // gdbus prints the labels through the locale: in the C locale of a bare
    // environment every non-ASCII character comes out as "?".
    const std::map<std::string, std::string> utf8Locale{{"LC_ALL", "C.UTF-8"}};
    startWatcher();
    auto desktop = startDesktop();
    desktop->waitForLine(R"(^test: tray menu exported with GTK key names$)");
    const std::string item = watcherLine("item ");
    const std::string service = item.substr(0, item.find('/'));
    const auto menuCall = [&](const std::string& method, const std::vector<std::string>& args) {
        std::vector<std::string> all{"call", "--session", "--dest", service, "--object-path", "/MenuBar",
                                     "--method", "com.canonical.dbusmenu." + method, "--"};
        all.insert(all.end(), args.begin(), args.end());
        const auto result = zentotest::runProgram("gdbus", all, {utf8Locale, std::nullopt, ""});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result.out;
    };
    const auto shortcutOf = [](const std::string& layout, const std::string& label) {
        std::smatch match;
        const std::regex labelled("'label': <'" + label + R"('>, 'shortcut': <(\[\[[^\]]*\]\])>)");
        return std::regex_search(layout, match, labelled) ? match[1].str() : "(no shortcut for " + label + ")";
    };

    const std::string layout = menuCall("GetLayout", {"0", "-1", "[]"});
    const std::vector<std::pair<std::string, std::string>> shortcuts{
        {"Settings…", "[['Control', 'comma']]"},
        {"Hide ZentoQuarn", "[['Control', 'H']]"},
        {"Hide Others", "[['Control', 'Alt', 'H']]"},
        {"Quit ZentoQuarn", "[['Control', 'Q']]"},
        {"Redo", "[['Control', 'Shift', 'Z']]"},
    };
    for (const auto& [label, shortcut] : shortcuts) EXPECT_EQ(shortcutOf(layout, label), shortcut) << label;
    // A literal "&" as GTK reads it: dbusmenu's mnemonic mark is "_". A
    // right-to-left name leads with the menu's direction, each part isolated.
    EXPECT_NE(layout.find("'label': <'Send Feedback & Ideas…'>"), std::string::npos) << layout;
    EXPECT_NE(layout.find(R"('label': <'\u200e\u2068فارسی\u2069 (\u2068Persian\u2069)'>)"), std::string::npos)
        << layout;

    // A click on Turkish in the Language submenu switches the menus; the panel
    // hears of each changed item at the menu's path, keys named the same way.
    std::smatch turkish;
    ASSERT_TRUE(std::regex_search(layout, turkish, std::regex(R"(\((\d+), \{'enabled': <true>, 'label': <'Türkçe \(Turkish\)'>)")))
        << layout;
    auto monitor = zentotest::ChildWithOutput::start(
        "env", {"LC_ALL=C.UTF-8", "stdbuf", "-oL", "gdbus", "monitor", "--session", "--dest", service,
                "--object-path", "/MenuBar"});
    ASSERT_TRUE(monitor);
    ASSERT_TRUE(monitor->readLine(30000).value_or("").starts_with("Monitoring signals on object /MenuBar"));
    menuCall("Event", {turkish[1].str(), "clicked", "<''>", "0"});
    bool heard = false;
    while (const auto line = monitor->readLine(60000)) {
        if (line->find("/MenuBar: com.canonical.dbusmenu.ItemsPropertiesUpdated") == 0 &&
            line->find("'label': <'Ayarlar…'>, 'shortcut': <[['Control', 'comma']]>") != std::string::npos) {
            heard = true;
            break;
        }
    }
    EXPECT_TRUE(heard) << "no update of Settings in Turkish at /MenuBar";
    const std::string turkishLayout = menuCall("GetLayout", {"0", "-1", "[]"});
    EXPECT_EQ(shortcutOf(turkishLayout, "Ayarlar…"), "[['Control', 'comma']]");
    EXPECT_EQ(shortcutOf(turkishLayout, "Diğerlerini Gizle"), "[['Control', 'Alt', 'H']]");
    EXPECT_EQ(desktop->signalAndWait(SIGTERM), 0);
}

// The kit calls the desktop by its display name, not by its 18-byte file
// name, which the kernel's process name would cut to "zentoquarn-desk".
TEST_F(DesktopSession, TheCreditsGatewayIsToldTheDisplayName) {
    zentotest::LoopbackHTTPPeer gateway;
    gateway.script("/v1/me", zentotest::ScriptedReply::json(200, R"({"email": "dev@example.com", "available_micros": 1})"));
    zentotest::ScopedEnvironment address({{"KELVANE_API_URL", gateway.baseURL()}});
    zentotest::writeFile(home_.path() / ".local/share/Kelvane/account.json",
                         "{\"account-token " + gateway.baseURL() + "\": \"tok\"}");

    startWatcher();
    auto desktop = startDesktop();
    desktop->waitForLine(R"(^test: reload 1 on the runtime thread$)");
    const std::string item = watcherLine("item ");
    clickTrayItem(item);
    desktop->waitForLine(R"(^test: panel shown$)");

    std::optional<std::string> header;
    for (int attempt = 0; attempt < 300 && !header; ++attempt) {
        for (const auto& request : gateway.requests()) {
            if (request.target == "/v1/me") header = platform::headerValue(request.headers, "X-Tarvix-App");
        }
        if (!header) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(header) << "the panel asked the gateway nothing";
    EXPECT_TRUE(header->starts_with("ZentoQuarn/")) << *header;
    EXPECT_EQ(desktop->signalAndWait(SIGTERM), 0);
}

// The desktop and the headless host run the same servers: while a host of
// the user runs, the desktop says so and leaves it alone.
TEST_F(DesktopSession, DoesNotStartBesideARunningHost) {
    RunningHost host(home_.path(), kAnyPorts);
    host.waitForLine(R"(^Registry loaded: )");
    const auto desktop = zentotest::runProgram(ZENTO_DESKTOP_PATH, kAnyPorts);
    EXPECT_EQ(desktop.exitCode, 1);
    EXPECT_EQ(desktop.err, "A ZentoQuarn host is already running (process " + std::to_string(host.pid()) +
                               "). Stop it before starting the desktop application.\n");
    EXPECT_EQ(host.signalAndWait(SIGTERM), 0);
}

} // namespace
