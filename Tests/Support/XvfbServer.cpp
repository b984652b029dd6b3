#include "Support/XvfbServer.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zentotest {

namespace {

std::string findXvfb() {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        auto candidate = std::filesystem::path(folder.empty() ? "." : folder) / "Xvfb";
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return {};
}

// The display number Xvfb writes, with a line feed, once it accepts
// connections; empty when it exited first (the pipe then reaches its end).
std::string readDisplayNumber(int fd) {
    std::string number;
    char c = 0;
    while (true) {
        ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || c == '\n') {
            break;
        }
        number += c;
    }
    return number;
}

} // namespace

bool peersAreRequired() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

std::unique_ptr<XvfbServer> XvfbServer::start(std::string& whyNot, const std::string& screen) {
    auto program = findXvfb();
    if (program.empty()) {
        whyNot = "Xvfb is not installed (Debian package xvfb)";
        return nullptr;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        whyNot = "pipe failed";
        return nullptr;
    }
    // Xvfb writes its display number to descriptor 3, the only one it inherits
    // besides the standard ones (dup2 clears close-on-exec on the copy).
    constexpr int kDisplayDescriptor = 3;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], kDisplayDescriptor);

    std::vector<std::string> arguments = {program,  "-displayfd", std::to_string(kDisplayDescriptor),
                                          "-nolisten", "tcp",     "-screen",
                                          "0",         screen,     "-noreset"};
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        whyNot = "Xvfb could not be started";
        return nullptr;
    }
    auto number = readDisplayNumber(fds[0]);
    ::close(fds[0]);
    if (number.empty()) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        whyNot = "Xvfb exited before it reported its display";
        return nullptr;
    }
    return std::unique_ptr<XvfbServer>(new XvfbServer(pid, ":" + number));
}

XvfbServer::XvfbServer(pid_t pid, std::string display)
    : pid_(pid), display_(std::move(display)),
      environment_({{"DISPLAY", display_}, {"WAYLAND_DISPLAY", std::nullopt}}) {}

XvfbServer::~XvfbServer() {
    ::kill(pid_, SIGTERM);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace zentotest
