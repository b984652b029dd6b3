// What a title-bar double click does, read from the desktop in use.
#include "Platform/TitlebarDoubleClickAction.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <latch>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::TitlebarDoubleClickActionCache;
using platform::TitlebarDoubleClickSettings;

// Each constant is a whole command line, the program and its arguments joined by single spaces.
// The fake runTool below builds the same form, so a constant serves both as the key of a canned
// answer and as the call expected.
constexpr const char* kGnomeQuery = "gsettings get org.gnome.desktop.wm.preferences action-double-click-titlebar";
constexpr const char* kCinnamonQuery = "gsettings get org.cinnamon.desktop.wm.preferences action-double-click-titlebar";
constexpr const char* kMateQuery = "gsettings get org.mate.Marco.general action-double-click-titlebar";
constexpr const char* kXfceQuery = "xfconf-query -c xfwm4 -p /general/double_click_action";

TEST(TitlebarDoubleClickSettingsTests, EachDesktopIsAskedInItsOwnPlaceAndMaximiseIsTheDefault) {
    struct Case {
        const char* desktops;
        // What each tool call prints; a call not listed fails.
        std::map<std::string, std::string> tools;
        // Left empty, the file is not written at all, which is a different case from a file that
        // lacks the key.
        std::optional<std::string> userKwinrc;
        std::optional<std::string> systemKwinrc;
        const char* expected;
        // The complete list in order, so an empty one shows that no tool was run.
        std::vector<std::string> expectedCalls;
    };
    // The answers arrive as the tools print them, so quotes and the newline have to go before
    // "'minimize'\n" can match. Vertical or horizontal maximising becomes plain Maximize, while
    // lower and the shade values become None. The desktop name is a colon-separated list, and in
    // "ubuntu:GNOME" the unknown first entry is passed over. KDE is read from kwinrc alone: the
    // key counts only inside [Windows], not in [Windows][Nested] or [Other], and may have spaces
    // around the equals sign or a [$i] suffix.
    const Case cases[] = {
        {"GNOME", {{kGnomeQuery, "'minimize'\n"}}, {}, {}, "Minimize", {kGnomeQuery}},
        {"ubuntu:GNOME", {{kGnomeQuery, "'toggle-maximize-vertically'\n"}}, {}, {}, "Maximize", {kGnomeQuery}},
        {"GNOME", {{kGnomeQuery, "'lower'\n"}}, {}, {}, "None", {kGnomeQuery}},
        {"GNOME", {}, {}, {}, "Maximize", {kGnomeQuery}}, // no gsettings, or it failed
        {"X-Cinnamon", {{kCinnamonQuery, "'toggle-shade'\n"}}, {}, {}, "None", {kCinnamonQuery}},
        {"MATE", {{kMateQuery, "'minimize'\n"}}, {}, {}, "Minimize", {kMateQuery}},
        {"MATE", {{kMateQuery, "'toggle_maximize_horizontally'\n"}}, {}, {}, "Maximize", {kMateQuery}},
        {"KDE", {}, "[General]\nX=1\n\n[Windows]\nPlacement=Smart\nTitlebarDoubleClickCommand=Minimize\n", {}, "Minimize",
         {}},
        {"KDE", {}, "[Windows]\nTitlebarDoubleClickCommand = Nothing\n", "[Windows]\nTitlebarDoubleClickCommand=Minimize\n",
         "None", {}},
        // The user's file without the key leaves the system's value.
        {"KDE", {}, "[Windows]\nPlacement=Smart\n", "[Windows]\nTitlebarDoubleClickCommand[$i]=Shade\n", "None", {}},
        {"KDE", {}, "[Windows][Nested]\nTitlebarDoubleClickCommand=Minimize\n[Other]\nTitlebarDoubleClickCommand=Minimize\n",
         {}, "Maximize", {}},
        {"KDE", {}, "[Windows]\nTitlebarDoubleClickCommand=Maximize (vertical only)\n", {}, "Maximize", {}},
        {"KDE", {}, {}, {}, "Maximize", {}},
        {"XFCE", {{kXfceQuery, "hide\n"}}, {}, {}, "Minimize", {kXfceQuery}},
        {"XFCE", {{kXfceQuery, "shade\n"}}, {}, {}, "None", {kXfceQuery}},
        {"XFCE", {{kXfceQuery, "fill\n"}}, {}, {}, "Maximize", {kXfceQuery}},
        {"XFCE", {}, {}, {}, "Maximize", {kXfceQuery}},
        // The first desktop known here wins.
        {"Custom:XFCE:GNOME", {{kXfceQuery, "none\n"}}, {}, {}, "None", {kXfceQuery}},
        // Anything else asks nothing.
        {"i3", {{kGnomeQuery, "'minimize'\n"}}, {}, {}, "Maximize", {}},
        {"", {{kGnomeQuery, "'minimize'\n"}}, {}, {}, "Maximize", {}},
    };
    for (const Case& c : cases) {
        // A new folder for each case keeps the kwinrc of one row from answering for the next.
        zentotest::TempDir folder;
        const auto user = folder / "user";
        const auto system = folder / "system";
        std::filesystem::create_directories(user);
        std::filesystem::create_directories(system);
        if (c.userKwinrc) zentotest::writeFile(user / "kwinrc", *c.userKwinrc);
        if (c.systemKwinrc) zentotest::writeFile(system / "kwinrc", *c.systemKwinrc);

        std::vector<std::string> calls;
        TitlebarDoubleClickSettings settings;
        settings.currentDesktops = c.desktops;
        // The order carries meaning: the earlier folder wins, so the row with Nothing for the user
        // and Minimize for the system gives None.
        settings.configFolders = {user, system};
        // Stands in for starting a process, so the result does not depend on the tools installed.
        // It records the call before looking up the answer, so that failing calls are listed too.
        settings.runTool = [&](const std::string& program,
                               const std::vector<std::string>& arguments) -> std::optional<std::string> {
            std::string call = program;
            for (const std::string& argument : arguments) call += " " + argument;
            calls.push_back(call);
            const auto found = c.tools.find(call);
            if (found == c.tools.end()) return std::nullopt;
            return found->second;
        };
        EXPECT_EQ(settings.read(), c.expected) << c.desktops << " " << c.userKwinrc.value_or("");
        EXPECT_EQ(calls, c.expectedCalls) << c.desktops;
    }
}

TEST(TitlebarDoubleClickSettingsTests, TheLiveSourcesRunTheToolOnPathAndStopOneThatHangs) {
    zentotest::TempDir folder;
    // Long enough for a small shell script to start, yet tiny beside the 600 seconds the last
    // script sleeps.
    constexpr auto kLimit = std::chrono::milliseconds(300);
    struct Case {
        std::string script;
        const char* expected;
        bool hangs = false;
    };
    const auto started = folder / "started";
    // The first script answers only if its arguments, joined as "$*", are the expected ones;
    // otherwise it exits with 3 and the default would show. The last one leaves a marker file
    // before it sleeps, and exec lets sleep take over the shell's own process, so that no separate
    // child is left behind when that process is stopped.
    for (const Case& c :
         {Case{"[ \"$*\" = \"get org.gnome.desktop.wm.preferences action-double-click-titlebar\" ] "
               "|| exit 3\necho \"'minimize'\"",
               "Minimize"},
          Case{"echo 'No such schema' >&2; exit 1", "Maximize"},
          // Stopped after its time limit: the default, not a hang. The
          // program is named in full, since PATH holds only this folder.
          Case{": > '" + started.string() + "'; exec /bin/sleep 600", "Maximize", true}}) {
        zentotest::writeFile(folder / "gsettings", "#!/bin/sh\n" + c.script + "\n");
        // Without the execute bit the script could not be started through PATH, and the first case
        // would fall back to Maximize.
        std::filesystem::permissions(folder / "gsettings", std::filesystem::perms::owner_all);
        // With PATH reduced to this folder, a gsettings installed on the machine cannot answer
        // instead of the script.
        zentotest::ScopedEnvironment environment(
            {{"PATH", folder.path().string()}, {"XDG_CURRENT_DESKTOP", "GNOME"}});
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(TitlebarDoubleClickSettings::fromEnvironment(kLimit).read(), c.expected) << c.script;
        // Maximize alone proves little, as a script that never started would give it too. The
        // marker file and the elapsed time tell the two apart.
        if (c.hangs) {
            // It really ran, and the limit is what ended it.
            EXPECT_TRUE(std::filesystem::exists(started));
            EXPECT_GE(std::chrono::steady_clock::now() - before, kLimit);
        }
    }
}

TEST(TitlebarDoubleClickActionCacheTests, ReadsOnceOnAThreadOfItsOwnAndAnswersMaximiseMeanwhile) {
    // These locals are declared before the cache because its reader uses them by reference: locals
    // are destroyed in reverse order, so the cache goes first.
    std::latch release(1);
    std::atomic<int> reads{0};
    std::atomic<bool> readOnCallersThread{false};
    const std::thread::id caller = std::this_thread::get_id();
    // The reader blocks on the latch, which holds the cache in its unread state for as long as the
    // test needs. Were it run on the calling thread, the test would hang here or in start(), since
    // count_down() comes later on that same thread.
    TitlebarDoubleClickActionCache cache([&] {
        ++reads;
        readOnCallersThread = std::this_thread::get_id() == caller;
        release.wait();
        return std::string("Minimize");
    });
    // The read is still waiting: the answers come at once, with the default.
    EXPECT_EQ(cache.current(), "Maximize");
    cache.start();
    EXPECT_EQ(cache.current(), "Maximize");
    release.count_down();
    // Needed after the latch opens: the reader may still be returning, and current() could then
    // give the default.
    cache.waitUntilRead();
    EXPECT_EQ(cache.current(), "Minimize");
    EXPECT_EQ(cache.current(), "Minimize");
    // Four calls to current() and one to start() add up to a single read.
    EXPECT_EQ(reads, 1);
    EXPECT_FALSE(readOnCallersThread);
}

} // namespace
