#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentotest {

// The built host running in the background with HOME and the XDG folders in
// `home`; its standard output is read line by line as it comes. Killed and
// reaped when the object goes away.
class RunningHost {
public:
    struct Options {
        // Added to (or replacing entries of) the test's own environment.
        std::map<std::string, std::string> environment;
        // The soft limit on open files the host starts with, as a login shell would give it.
        std::optional<unsigned long> softFileLimit;
        // Another built program to run the same way (the desktop application).
        std::optional<std::string> program{};
    };

    RunningHost(const std::filesystem::path& home, const std::vector<std::string>& args, const Options& options);
    RunningHost(const std::filesystem::path& home, const std::vector<std::string>& args)
        : RunningHost(home, args, Options{}) {}
    ~RunningHost();
    RunningHost(const RunningHost&) = delete;
    RunningHost& operator=(const RunningHost&) = delete;

    // Later waits only look at lines printed from now on.
    void mark() { mark_ = buffer_.size(); }

    // Waits for a line (since the last mark) matching the regular expression
    // `pattern` and returns its first group, or the whole line without one.
    std::string waitForLine(const std::string& pattern, std::chrono::seconds limit = std::chrono::seconds(60));
    // The port a server reports with "<name>: running on port N".
    std::uint16_t waitForPort(const std::string& server, std::chrono::seconds limit = std::chrono::seconds(60));

    // Sends `signal` and returns the exit status. A host still running after
    // `limit` is killed and the call throws, naming the signal and the time,
    // with what the host printed and (gdb permitting) where its threads were.
    int signalAndWait(int signal, std::chrono::seconds limit = std::chrono::seconds(120));
    void signal(int signal);
    // The exit status once the host ends by itself; throws when it still
    // runs after `limit`.
    int waitForExit(std::chrono::seconds limit = std::chrono::seconds(60));

    pid_t pid() const { return pid_; }
    // Everything printed so far (read up to the last wait).
    const std::string& output() const { return buffer_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
    std::size_t scanned_ = 0;
    std::size_t mark_ = 0;
};

// The environment that puts HOME and the XDG folders of a program in `home`.
std::map<std::string, std::string> homeEnvironment(const std::filesystem::path& home);

} // namespace zentotest
