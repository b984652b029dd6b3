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

} // namespace zentotest
