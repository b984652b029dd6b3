#include "Platform/Subprocess.hpp"

#include "Platform/ProcessSignals.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

constexpr std::size_t kReadChunk = 65536;
// Leads the group of a child that must end with its parent: coreutils'
// `timeout` with no time limit passes a termination signal on to its whole
// group, and kills what is left of it this long afterwards.
constexpr std::string_view kGroupGuard = "/usr/bin/timeout";
constexpr std::string_view kGroupGuardKillAfter = "--kill-after=1";
constexpr std::string_view kGroupGuardNoLimit = "0";

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

void closeIfOpen(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& overrides) {
    for (const auto& [name, value] : overrides) {
        if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos ||
            value.find('\0') != std::string::npos) {
            fail(EINVAL, "invalid environment variable name or value '" + name + "'");
        }
    }
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        if (equals == std::string_view::npos || !overrides.contains(std::string(text.substr(0, equals)))) {
            entries.emplace_back(text);
        }
    }
    for (const auto& [name, value] : overrides) {
        entries.push_back(name + "=" + value);
    }
    return entries;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    result.reserve(strings.size() + 1);
    for (auto& text : strings) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

// Owns the spawn attributes and file actions for one launch.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};

    // A negative standard input reads /dev/null; negative output descriptors
    // send both streams to /dev/null.
    SpawnSetup(const std::optional<std::filesystem::path>& workingDirectory, int standardInput, int standardOutput,
               int standardError, bool ownProcessGroup) {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        if (workingDirectory) {
            posix_spawn_file_actions_addchdir_np(&actions, workingDirectory->c_str());
        }
        if (standardInput >= 0) {
            posix_spawn_file_actions_adddup2(&actions, standardInput, STDIN_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        }
        if (standardOutput >= 0 && standardError >= 0) {
            posix_spawn_file_actions_adddup2(&actions, standardOutput, STDOUT_FILENO);
            posix_spawn_file_actions_adddup2(&actions, standardError, STDERR_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        }
        // Descriptors opened elsewhere in the process without O_CLOEXEC stay ours too.
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (ownProcessGroup) {
            posix_spawnattr_setpgroup(&attributes, 0);
            flags |= POSIX_SPAWN_SETPGROUP;
        }
        posix_spawnattr_setflags(&attributes, flags);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// What a child started by fork and exec does before exec. Only calls that are
// safe after a fork of a threaded process are made here (no allocation, no
// lock): another thread may have held one at the fork.
struct ChildSetup {
    const char* path;
    char* const* argv;
    char* const* envp;
    const char* workingDirectory; // null: the parent's
    int standardInput;            // negative: /dev/null
    int standardOutput;           // negative (with standardError): /dev/null
    int standardError;
    bool ownProcessGroup;
    pid_t parent;
};

int redirect(int from, int to) { return ::dup2(from, to) < 0 ? errno : 0; }

int redirectNull(int to, int flags) {
    const int fd = ::open("/dev/null", flags | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = fd == to ? 0 : redirect(fd, to);
    if (fd != to) ::close(fd);
    return error;
}

[[noreturn]] void runChild(const ChildSetup& setup, int reportPipe) {
    // Kept above the standard descriptors, which are about to be replaced.
    const int report = ::fcntl(reportPipe, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const auto fail = [report](int error) {
        if (report >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(report, &error, sizeof error);
        }
        ::_exit(127);
    };
    if (report < 0) fail(errno);
    if (setup.ownProcessGroup && ::setpgid(0, 0) != 0) fail(errno);
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) fail(errno);
    // The parent may have ended before the signal was asked for.
    if (::getppid() != setup.parent) fail(ESRCH);
    if (setup.workingDirectory != nullptr && ::chdir(setup.workingDirectory) != 0) fail(errno);
    int error = setup.standardInput >= 0 ? redirect(setup.standardInput, STDIN_FILENO)
                                         : redirectNull(STDIN_FILENO, O_RDONLY);
    if (error == 0 && setup.standardOutput >= 0 && setup.standardError >= 0) {
        error = redirect(setup.standardOutput, STDOUT_FILENO);
        if (error == 0) error = redirect(setup.standardError, STDERR_FILENO);
    } else if (error == 0) {
        error = redirectNull(STDOUT_FILENO, O_WRONLY);
        if (error == 0) error = redirectNull(STDERR_FILENO, O_WRONLY);
    }
    if (error != 0) fail(error);
    const unsigned first = STDERR_FILENO + 1;
    const auto reportFD = static_cast<unsigned>(report);
    if (reportFD > first) ::close_range(first, reportFD - 1, 0);
    ::close_range(reportFD + 1, ~0U, 0);

    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &defaultAction, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(setup.path, setup.argv, setup.envp);
    fail(errno);
    ::_exit(127); // not reached: `fail` ends the child
}

// Fork and exec, with the parent-death signal asked for in the child before
// exec; 0, or the error of the first step that failed (exec included).
int forkAndExec(pid_t& pid, const ChildSetup& setup) {
    int report[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0) return errno;
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return error;
    }
    if (child == 0) runChild(setup, report[1]);
    ::close(report[1]);
    // End of file: the exec succeeded (the pipe closed with it); else the
    // child reports why it did not, and is reaped here.
    int error = 0;
    ssize_t got = 0;
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got == 0) {
        pid = child;
        return 0;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return got == static_cast<ssize_t>(sizeof error) && error != 0 ? error : ECHILD;
}

int exitStatusOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return status;
}

// Reads what the pipe holds now; false once it reached end of file.
bool readAvailable(int fd, OutputStream stream, const Subprocess::OutputHandler& onOutput) {
    std::array<char, kReadChunk> buffer;
    while (true) {
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got > 0) {
            if (onOutput) {
                onOutput(stream, std::string_view(buffer.data(), static_cast<std::size_t>(got)));
            }
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        }
        return false; // end of file, or an error that ends the stream all the same
    }
}

} // namespace

Subprocess::Subprocess(pid_t pid, int pidfd, int standardOutput, int standardError, int standardInput,
                       std::string input, bool ownProcessGroup)
    : pid_(pid), pidfd_(pidfd), stdout_(standardOutput), stderr_(standardError), stdin_(standardInput),
      input_(std::move(input)), ownProcessGroup_(ownProcessGroup) {}

std::shared_ptr<Subprocess> Subprocess::launch(const SubprocessOptions& options) {
    ignoreBrokenPipes();
    std::string executable = std::filesystem::absolute(options.executable).string();

    std::vector<std::string> argumentStrings{executable};
    argumentStrings.insert(argumentStrings.end(), options.arguments.begin(), options.arguments.end());
    // Without the guard (not installed) only the program itself ends with its parent.
    if (options.endsWithParent && options.ownProcessGroup && ::access(kGroupGuard.data(), X_OK) == 0) {
        argumentStrings.insert(argumentStrings.begin(), {std::string(kGroupGuard), std::string(kGroupGuardKillAfter),
                                                         std::string(kGroupGuardNoLimit)});
        executable = std::string(kGroupGuard);
    }
    auto argv = pointers(argumentStrings);
    std::vector<std::string> environmentStrings;
    std::vector<char*> envp;
    if (options.environment) {
        environmentStrings = mergedEnvironment(*options.environment);
        envp = pointers(environmentStrings);
    }

    int outputPipe[2] = {-1, -1};
    int errorPipe[2] = {-1, -1};
    if (!options.discardOutput && ::pipe2(outputPipe, O_CLOEXEC) != 0) {
        fail(errno, "cannot create a pipe");
    }
    if (!options.discardOutput && ::pipe2(errorPipe, O_CLOEXEC) != 0) {
        int error = errno;
        ::close(outputPipe[0]);
        ::close(outputPipe[1]);
        fail(error, "cannot create a pipe");
    }
    int inputPipe[2] = {-1, -1};
    if (options.standardInput && ::pipe2(inputPipe, O_CLOEXEC) != 0) {
        int error = errno;
        for (int fd : {outputPipe[0], outputPipe[1], errorPipe[0], errorPipe[1]}) {
            closeIfOpen(fd);
        }
        fail(error, "cannot create a pipe");
    }

    pid_t pid = -1;
    int result = 0;
    if (options.endsWithParent) {
        const ChildSetup setup{executable.c_str(),
                               argv.data(),
                               options.environment ? envp.data() : environ,
                               options.workingDirectory ? options.workingDirectory->c_str() : nullptr,
                               inputPipe[0],
                               outputPipe[1],
                               errorPipe[1],
                               options.ownProcessGroup,
                               ::getpid()};
        result = forkAndExec(pid, setup);
    } else {
        SpawnSetup setup(options.workingDirectory, inputPipe[0], outputPipe[1], errorPipe[1], options.ownProcessGroup);
        result = ::posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attributes, argv.data(),
                               options.environment ? envp.data() : environ);
    }
    closeIfOpen(outputPipe[1]);
    closeIfOpen(errorPipe[1]);
    closeIfOpen(inputPipe[0]);
    if (result != 0) {
        closeIfOpen(outputPipe[0]);
        closeIfOpen(errorPipe[0]);
        closeIfOpen(inputPipe[1]);
        fail(result, "cannot launch " + executable);
    }
    for (int fd : {inputPipe[1], outputPipe[0], errorPipe[0]}) {
        if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    // A descriptor that becomes readable when the child exits, even while a
    // grandchild still holds the pipes; without it we wait for end of file.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    return std::shared_ptr<Subprocess>(new Subprocess(pid, pidfd, outputPipe[0], errorPipe[0], inputPipe[1],
                                                      options.standardInput.value_or(std::string()),
                                                      options.ownProcessGroup));
}

Subprocess::~Subprocess() {
    {
        std::lock_guard lock(mutex_);
        if (!reaped_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            reaped_ = true;
        }
    }
    closeIfOpen(stdout_);
    closeIfOpen(stderr_);
    closeIfOpen(stdin_);
    closeIfOpen(pidfd_);
}

void Subprocess::feedInput() {
    while (inputWritten_ < input_.size()) {
        ssize_t wrote = ::write(stdin_, input_.data() + inputWritten_, input_.size() - inputWritten_);
        if (wrote > 0) {
            inputWritten_ += static_cast<std::size_t>(wrote);
            continue;
        }
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        break; // the child closed its end (EPIPE): the rest is not wanted
    }
    // End of file tells the child the input is complete.
    closeIfOpen(stdin_);
}

int Subprocess::waitReadingOutput(const OutputHandler& onOutput) {
    bool exited = false;
    if (stdin_ >= 0) {
        feedInput();
    }
    while (!exited) {
        std::array<pollfd, 4> fds{};
        nfds_t count = 0;
        for (int fd : {stdout_, stderr_, pidfd_}) {
            if (fd >= 0) {
                fds[count++] = pollfd{fd, POLLIN, 0};
            }
        }
        if (stdin_ >= 0) {
            fds[count++] = pollfd{stdin_, POLLOUT, 0};
        }
        if (count == 0) {
            break;
        }
        if (::poll(fds.data(), count, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            if (fds[i].fd == pidfd_) {
                exited = true;
            } else if (fds[i].fd == stdin_) {
                feedInput();
            } else if (fds[i].fd == stdout_ && !readAvailable(stdout_, OutputStream::standardOutput, onOutput)) {
                closeIfOpen(stdout_);
            } else if (fds[i].fd == stderr_ && !readAvailable(stderr_, OutputStream::standardError, onOutput)) {
                closeIfOpen(stderr_);
            }
        }
    }
    // What the child wrote before it exited is in the pipes now; take it
    // without waiting for end of file, which a grandchild may hold back.
    if (stdout_ >= 0) {
        readAvailable(stdout_, OutputStream::standardOutput, onOutput);
    }
    if (stderr_ >= 0) {
        readAvailable(stderr_, OutputStream::standardError, onOutput);
    }
    closeIfOpen(stdout_);
    closeIfOpen(stderr_);
    closeIfOpen(stdin_);

    int status = 0;
    reap(status);
    return exitStatusOf(status);
}

void Subprocess::reap(int& status) {
    // Wait without reaping first, so that terminate() is never blocked behind
    // a child that is still running; then reap under the lock.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    std::lock_guard lock(mutex_);
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            // Only possible when the program set SIGCHLD to SIG_IGN, which
            // reaps children behind our back: the status is lost.
            status = 0xFF00; // reported as exit status 255
            break;
        }
    }
    reaped_ = true;
    closeIfOpen(pidfd_);
}

void Subprocess::terminate() { sendSignal(SIGTERM); }

void Subprocess::sendSignal(int signal) {
    std::lock_guard lock(mutex_);
    if (!reaped_) {
        ::kill(pid_, signal);
    }
}

void Subprocess::signalProcessGroup(int signal) {
    std::lock_guard lock(mutex_);
    if (!reaped_) {
        // While the leader is not reaped its id cannot name another group.
        ::kill(ownProcessGroup_ ? -pid_ : pid_, signal);
    }
}

bool Subprocess::isRunning() {
    std::lock_guard lock(mutex_);
    if (reaped_) {
        return false;
    }
    int status = 0;
    pid_t result = 0;
    while ((result = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (result == 0) {
        return true;
    }
    // Exited (reaped now), or reaped behind our back: either way it is gone.
    reaped_ = true;
    closeIfOpen(pidfd_);
    return false;
}

} // namespace platform
