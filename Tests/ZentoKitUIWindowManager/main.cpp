#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "Support/TestSupport.hpp"
#include "ZentoKitUI/Support/UiTestSupport.hpp"

extern char** environ;

namespace {

// Openbox on the private display for the whole run.
class WindowManager {
public:
    WindowManager() {
        char* arguments[] = {const_cast<char*>("openbox"), nullptr};
        if (::posix_spawnp(&pid_, "openbox", nullptr, nullptr, arguments, environ) != 0) {
            std::fprintf(stderr, "openbox is missing: run scripts/setup\n");
            pid_ = -1;
            return;
        }
        // Up once it announces itself on the root window.
        for (int i = 0; i < 100; ++i) {
            if (zentotest::runProgram("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).out.find("window id") !=
                std::string::npos) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::fprintf(stderr, "openbox did not start\n");
    }
    ~WindowManager() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

private:
    pid_t pid_ = -1;
};

} // namespace

int main(int argc, char** argv) {
    if (!zentotest::runUnderOwnXvfb(argc, argv)) {
        return zentotest::runUiTests(argc, argv); // only lists the tests
    }
    WindowManager openbox;
    return zentotest::runUiTests(argc, argv);
}
