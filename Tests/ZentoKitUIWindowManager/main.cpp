#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "Support/TestSupport.hpp"
#include "ZentoKitUI/Support/UiTestSupport.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// On a loaded machine Openbox may take seconds to come up, or (rarely) give
// up; a start gets this long, and the run this many starts.
constexpr auto kStartWait = 30s;
constexpr int kStarts = 3;

struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

xcb_atom_t internAtom(xcb_connection_t* connection, const std::string& name) {
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(xcb_intern_atom_reply(connection, cookie, nullptr),
                                                                         &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

xcb_window_t windowProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name) {
    const auto cookie = xcb_get_property(connection, 0, window, name, XCB_ATOM_WINDOW, 0, 1);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
        return XCB_WINDOW_NONE;
    }
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

// A connection to the display and its default screen; no screen when the
// display cannot be reached.
struct ScreenConnection {
    std::unique_ptr<xcb_connection_t, Disconnect> connection;
    int screenNumber = 0;
    xcb_screen_t* screen = nullptr;
};

ScreenConnection openDisplay() {
    ScreenConnection display;
    display.connection.reset(xcb_connect(nullptr, &display.screenNumber));
    if (xcb_connection_has_error(display.connection.get())) {
        return display;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(display.connection.get()));
    for (int i = 0; i < display.screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem > 0) {
        display.screen = screens.data;
    }
    return display;
}

// A window manager owns the screen once it holds the WM_S<n> selection (the
// ICCCM's claim) and has named a check window that names itself (EWMH's
// sign that it is up): only then does it manage the windows tests map.
bool windowManagerOwnsScreen() {
    const ScreenConnection display = openDisplay();
    if (display.screen == nullptr) {
        return false;
    }
    xcb_connection_t* c = display.connection.get();
    const xcb_atom_t selection = internAtom(c, "WM_S" + std::to_string(display.screenNumber));
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr), &std::free);
    if (!owner || owner->owner == XCB_WINDOW_NONE) {
        return false;
    }
    const xcb_atom_t check = internAtom(c, "_NET_SUPPORTING_WM_CHECK");
    const xcb_window_t named = windowProperty(c, display.screen->root, check);
    return named != XCB_WINDOW_NONE && windowProperty(c, named, check) == named;
}

// Openbox claims the screen before it has read its configuration and entered
// its event loop, and a window mapped in between is never managed: it stays
// unmapped, and a test waiting for it to show fails. Probe windows are mapped
// until one is given its WM_STATE (set once a window manager manages it); a
// probe that is not within a second is taken down and another one tried.
bool windowManagerManagesWindows(std::chrono::steady_clock::time_point deadline) {
    const ScreenConnection display = openDisplay();
    if (display.screen == nullptr) {
        return false;
    }
    xcb_connection_t* c = display.connection.get();
    const xcb_atom_t wmState = internAtom(c, "WM_STATE");
    const auto isManaged = [&](xcb_window_t window) {
        const auto cookie = xcb_get_property(c, 0, window, wmState, wmState, 0, 2);
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(xcb_get_property_reply(c, cookie, nullptr),
                                                                             &std::free);
        return reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4;
    };
    while (std::chrono::steady_clock::now() < deadline) {
        const xcb_window_t probe = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, display.screen->root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, display.screen->root_visual, 0, nullptr);
        xcb_map_window(c, probe);
        xcb_flush(c);
        const auto giveUp = std::min(deadline, std::chrono::steady_clock::now() + 1s);
        bool managed = isManaged(probe);
        while (!managed && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(50ms);
            managed = isManaged(probe);
        }
        xcb_destroy_window(c, probe);
        xcb_flush(c);
        if (managed) {
            return true;
        }
    }
    return false;
}

// Openbox on the private display for the whole run.
class WindowManager {
public:
    WindowManager() = default;
    ~WindowManager() { stop(); }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Starts Openbox until it owns the screen, at most kStarts times; false
    // with what went wrong in `failures` when it never did.
    bool start() {
        for (int attempt = 1; attempt <= kStarts; ++attempt) {
            const std::string failure = startOnce();
            if (failure.empty()) {
                return true;
            }
            failures += "  start " + std::to_string(attempt) + ": " + failure + "\n";
            stop();
        }
        return false;
    }

    std::string failures;

private:
    // Empty when Openbox owns the screen, else why not.
    std::string startOnce() {
        const std::filesystem::path log =
            std::filesystem::temp_directory_path() / ("openbox-" + std::to_string(::getpid()) + ".log");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        char* arguments[] = {const_cast<char*>("openbox"), nullptr};
        const int spawned = ::posix_spawnp(&pid_, "openbox", &actions, nullptr, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            pid_ = -1;
            return "openbox could not be started (run scripts/setup --test)";
        }
        const auto deadline = std::chrono::steady_clock::now() + kStartWait;
        std::string failure;
        for (;;) {
            if (windowManagerOwnsScreen()) {
                break;
            }
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                failure = "openbox ended before it owned the screen (" +
                          (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                             : "signal " + std::to_string(WTERMSIG(status))) +
                          ")";
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                failure = "openbox did not own the screen within " + std::to_string(kStartWait.count()) + " s";
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
        if (failure.empty() && !windowManagerManagesWindows(deadline)) {
            failure = "openbox did not manage a window within " + std::to_string(kStartWait.count()) + " s";
        }
        if (!failure.empty()) {
            std::ifstream said(log);
            std::stringstream text;
            text << said.rdbuf();
            if (!text.str().empty()) {
                failure += "; it said: " + text.str();
            }
        }
        std::error_code ignored;
        std::filesystem::remove(log, ignored);
        return failure;
    }

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    pid_t pid_ = -1;
};

} // namespace

int main(int argc, char** argv) {
    if (!zentotest::runUnderOwnXvfb(argc, argv)) {
        return zentotest::runUiTests(argc, argv); // only lists the tests
    }
    WindowManager openbox;
    if (!openbox.start()) {
        // Every test here needs a managed screen: failing them one by one
        // with what a missing window manager does to them would mislead.
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr, "zentokit_ui_wm_tests: no window manager on display %s after %d starts of Openbox:\n%s",
                     display != nullptr ? display : "(none)", kStarts, openbox.failures.c_str());
        return 1;
    }
    return zentotest::runUiTests(argc, argv);
}
