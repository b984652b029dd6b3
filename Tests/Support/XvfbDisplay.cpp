#include "Support/XvfbDisplay.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zentotest {

std::optional<ChildWithOutput> ChildWithOutput::start(const std::string& program,
                                                      const std::vector<std::string>& args) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        return std::nullopt;
    }
    return ChildWithOutput(pid, pipeFds[0]);
}

ChildWithOutput::ChildWithOutput(ChildWithOutput&& other) noexcept
    : pid_(other.pid_), fd_(other.fd_), buffered_(std::move(other.buffered_)) {
    other.pid_ = -1;
    other.fd_ = -1;
}

ChildWithOutput& ChildWithOutput::operator=(ChildWithOutput&& other) noexcept {
    if (this != &other) {
        stop();
        pid_ = other.pid_;
        fd_ = other.fd_;
        buffered_ = std::move(other.buffered_);
        other.pid_ = -1;
        other.fd_ = -1;
    }
    return *this;
}

ChildWithOutput::~ChildWithOutput() { stop(); }

void ChildWithOutput::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::optional<std::string> ChildWithOutput::readLine(int timeoutMs) {
    for (;;) {
        if (auto newline = buffered_.find('\n'); newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        pollfd entry{fd_, POLLIN, 0};
        const int ready = ::poll(&entry, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return std::nullopt;
        }
        char chunk[256];
        const ssize_t got = ::read(fd_, chunk, sizeof chunk);
        if (got <= 0) {
            return std::nullopt;
        }
        buffered_.append(chunk, static_cast<std::size_t>(got));
    }
}

namespace {

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

} // namespace

XvfbDisplay::XvfbDisplay() {
    previousDisplay_ = environmentValue("DISPLAY");
    previousWayland_ = environmentValue("WAYLAND_DISPLAY");
    server_ = ChildWithOutput::start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "320x240x24"});
    if (!server_) {
        return;
    }
    auto number = server_->readLine(15000);
    if (!number || number->empty()) {
        server_.reset();
        return;
    }
    display_ = ":" + *number;
    ::setenv("DISPLAY", display_->c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
}

XvfbDisplay::~XvfbDisplay() {
    server_.reset();
    restore("DISPLAY", previousDisplay_);
    restore("WAYLAND_DISPLAY", previousWayland_);
}

} // namespace zentotest
