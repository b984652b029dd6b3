#include "Support/RunningHost.hpp"

#include "Support/TestSupport.hpp"

#include <re2/re2.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>

namespace zentotest {

namespace {

// The exit code of the child `pid` once it has ended (128 + the signal that
// ended it), or nothing when it still runs after `limit`.
std::optional<int> exitCodeWithin(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

std::map<std::string, std::string> homeEnvironment(const std::filesystem::path& home) {
    return {{"HOME", home.string()},
            {"XDG_DATA_HOME", (home / ".local/share").string()},
            {"XDG_CONFIG_HOME", (home / ".config").string()},
            {"XDG_CACHE_HOME", (home / ".cache").string()},
            {"XDG_STATE_HOME", (home / ".local/state").string()}};
}

RunningHost::RunningHost(const std::filesystem::path& home, const std::vector<std::string>& args,
                         const Options& options) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    auto environment = homeEnvironment(home);
    for (const auto& [name, value] : options.environment) environment[name] = value;
    std::vector<std::string> command{options.program.value_or(ZENTO_HOST_PATH)};
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (const auto& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        if (options.softFileLimit) {
            rlimit limit{};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, *options.softFileLimit);
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    out_ = pipeFds[0];
}

RunningHost::~RunningHost() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
}

std::string RunningHost::waitForLine(const std::string& pattern, std::chrono::seconds limit) {
    const RE2 expression(pattern);
    scanned_ = mark_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::size_t end;
        while ((end = buffer_.find('\n', scanned_)) != std::string::npos) {
            const std::string line = buffer_.substr(scanned_, end - scanned_);
            scanned_ = end + 1;
            std::string group;
            if (expression.NumberOfCapturingGroups() > 0 ? RE2::PartialMatch(line, expression, &group)
                                                         : RE2::PartialMatch(line, expression)) {
                return expression.NumberOfCapturingGroups() > 0 ? group : line;
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw std::runtime_error("no line matching " + pattern + " in:\n" + buffer_);
        pollfd descriptor{out_, POLLIN, 0};
        if (::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[4096];
        const ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0) throw std::runtime_error("host output ended:\n" + buffer_);
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

std::uint16_t RunningHost::waitForPort(const std::string& server, std::chrono::seconds limit) {
    return static_cast<std::uint16_t>(
        std::stoi(waitForLine("^" + RE2::QuoteMeta(server) + R"(: running on port (\d+)(?: |$))", limit)));
}

int RunningHost::signalAndWait(int signal, std::chrono::seconds limit) {
    ::kill(pid_, signal);
    if (const std::optional<int> code = exitCodeWithin(pid_, limit)) {
        pid_ = -1;
        return *code;
    }
    // Where it is stuck, before it goes: a hang is rare and seldom repeats.
    std::string stacks;
    if (::access("/usr/bin/gdb", X_OK) == 0) {
        stacks = runProgram("/usr/bin/gdb", {"-p", std::to_string(pid_), "-batch", "-nx", "-ex",
                                             "thread apply all bt"})
                     .out;
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    // What it printed and nobody read yet.
    for (;;) {
        pollfd descriptor{out_, POLLIN, 0};
        char chunk[4096];
        if (::poll(&descriptor, 1, 0) <= 0) break;
        const ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0) break;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    throw std::runtime_error("the host was still running " + std::to_string(limit.count()) + " s after " +
                             ::strsignal(signal) + " (signal " + std::to_string(signal) +
                             ") and was killed; it printed:\n" + buffer_ +
                             (stacks.empty() ? std::string() : "\nits threads were at:\n" + stacks));
}

void RunningHost::signal(int signal) { ::kill(pid_, signal); }

int RunningHost::waitForExit(std::chrono::seconds limit) {
    const std::optional<int> code = exitCodeWithin(pid_, limit);
    if (!code) throw std::runtime_error("host still running");
    pid_ = -1;
    return *code;
}

} // namespace zentotest
