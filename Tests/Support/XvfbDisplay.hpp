#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zentotest {

// A child process whose standard output the test reads line by line; it is
// stopped (SIGTERM, then reaped) when the object goes away.
class ChildWithOutput {
public:
    // Absent when the program cannot be started.
    static std::optional<ChildWithOutput> start(const std::string& program, const std::vector<std::string>& args);
    ChildWithOutput(ChildWithOutput&& other) noexcept;
    ChildWithOutput& operator=(ChildWithOutput&& other) noexcept;
    ~ChildWithOutput();

    // The next line of standard output, waiting at most `timeoutMs`; absent
    // when none came (or the child closed its output).
    std::optional<std::string> readLine(int timeoutMs);
    void stop();

private:
    ChildWithOutput(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string buffered_;
};

// A private X server (Xvfb) for tests that need a display: it picks a free
// display number itself (-displayfd), and DISPLAY names it (and
// WAYLAND_DISPLAY is unset) while the object lives.
class XvfbDisplay {
public:
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // False when Xvfb is missing or did not start: tests then skip.
    bool available() const { return display_.has_value(); }
    const std::string& name() const { return *display_; }

private:
    std::optional<ChildWithOutput> server_;
    std::optional<std::string> display_;
    std::optional<std::string> previousDisplay_;
    std::optional<std::string> previousWayland_;
};

} // namespace zentotest
