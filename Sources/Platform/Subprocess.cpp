#include "Platform/Subprocess.hpp"

#include "Platform/ProcessSignals.hpp"
#include "Platform/SystemError.hpp"

#include <asio/posix/stream_descriptor.hpp>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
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
    throw std::system_error(systemError(error), what);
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

// Makes `descriptor` the child's `target` descriptor, open across exec.
bool installDescriptor(int descriptor, int target) {
    if (descriptor == target) {
        return ::fcntl(target, F_SETFD, 0) == 0;
    }
    return ::dup2(descriptor, target) == target;
}

bool installNullDevice(int target, int flags) {
    const int null = ::open("/dev/null", flags | O_CLOEXEC);
    if (null < 0) {
        return false;
    }
    const bool installed = installDescriptor(null, target);
    if (null != target) {
        ::close(null);
    }
    return installed;
}

[[noreturn]] void reportAndExit(int report, int error) {
    while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// Everything the forked child does before exec, with async-signal-safe calls
// only (the other threads of this process may hold any lock at the fork).
// On failure the error number goes to `report` and the child ends.
[[noreturn]] void becomeChild(pid_t parent, int report, const char* executable, char* const argv[], char* const envp[],
                              const char* workingDirectory, int standardInput, int standardOutput, int standardError,
                              bool ownProcessGroup) {
    // A parent that died before the signal was set would never send it.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) {
        reportAndExit(report, errno);
    }
    if (::getppid() != parent) {
        ::_exit(127);
    }
    if (ownProcessGroup && ::setpgid(0, 0) != 0) {
        reportAndExit(report, errno);
    }
    // Handlers of this process mean nothing to the program; ignored signals
    // stay ignored, except SIGPIPE, which this process ignores for itself.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 &&
            (signal == SIGPIPE || (current.sa_handler != SIG_IGN && current.sa_handler != SIG_DFL))) {
            ::sigaction(signal, &byDefault, nullptr);
        }
    }
    const bool streams = standardInput >= 0 ? installDescriptor(standardInput, STDIN_FILENO)
                                            : installNullDevice(STDIN_FILENO, O_RDONLY);
    const bool outputs = standardOutput >= 0 && standardError >= 0
                             ? installDescriptor(standardOutput, STDOUT_FILENO) &&
                                   installDescriptor(standardError, STDERR_FILENO)
                             : installNullDevice(STDOUT_FILENO, O_WRONLY) && installNullDevice(STDERR_FILENO, O_WRONLY);
    if (!streams || !outputs) {
        reportAndExit(report, errno);
    }
    if (workingDirectory != nullptr && ::chdir(workingDirectory) != 0) {
        reportAndExit(report, errno);
    }
    // Descriptors opened elsewhere without O_CLOEXEC stay ours too; the
    // report pipe closes itself at exec.
    if (report > STDERR_FILENO + 1) {
        ::syscall(SYS_close_range, STDERR_FILENO + 1, report - 1, 0);
    }
    ::syscall(SYS_close_range, report + 1, ~0U, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(executable, argv, envp);
    reportAndExit(report, errno);
}

// posix_spawn cannot set a parent-death signal, so a child that must end
// with its parent is forked and set up by hand. Returns 0 or, as posix_spawn
// does, the error number of the step that failed (exec included).
int spawnEndingWithParent(pid_t& pid, const char* executable, char* const argv[], char* const envp[],
                          const std::optional<std::filesystem::path>& workingDirectory, int standardInput,
                          int standardOutput, int standardError, bool ownProcessGroup) {
    int report[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return errno;
    }
    // The report pipe must not sit where the child puts its streams.
    for (int& end : report) {
        if (end <= STDERR_FILENO) {
            const int moved = ::fcntl(end, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            ::close(end);
            end = moved;
        }
    }
    if (report[0] < 0 || report[1] < 0) {
        const int error = errno;
        closeIfOpen(report[0]);
        closeIfOpen(report[1]);
        return error;
    }
    // No handler of this process may run in the child before exec.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t parent = ::getpid();
    pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        becomeChild(parent, report[1], executable, argv, envp,
                    workingDirectory ? workingDirectory->c_str() : nullptr, standardInput, standardOutput,
                    standardError, ownProcessGroup);
    }
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    closeIfOpen(report[1]);
    if (pid < 0) {
        closeIfOpen(report[0]);
        return forkError;
    }
    int childError = 0;
    ssize_t got = 0;
    while ((got = ::read(report[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
    }
    closeIfOpen(report[0]);
    if (got == static_cast<ssize_t>(sizeof childError)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return childError;
    }
    return 0;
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
    if (options.endsWithParent && options.ownProcessGroup && options.groupEndsWithParent &&
        ::access(kGroupGuard.data(), X_OK) == 0) {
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
        result = spawnEndingWithParent(pid, executable.c_str(), argv.data(), options.environment ? envp.data() : environ,
                                       options.workingDirectory, inputPipe[0], outputPipe[1], errorPipe[1],
                                       options.ownProcessGroup);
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

void Subprocess::watchExit(const asio::any_io_executor& executor) {
    int watched = -1;
    {
        std::lock_guard lock(mutex_);
        if (reaped_ || pidfd_ < 0 || exitWatch_->watching) return;
        // A descriptor of the watch's own: the child's is closed when it is reaped.
        watched = ::fcntl(pidfd_, F_DUPFD_CLOEXEC, 0);
        if (watched < 0) return;
        exitWatch_->watching = true;
    }
    auto descriptor = std::make_shared<asio::posix::stream_descriptor>(executor, watched);
    descriptor->async_wait(asio::posix::stream_descriptor::wait_read,
                           [descriptor, watch = exitWatch_](const asio::error_code& error) {
                               // A watch that ended without seeing the exit
                               // leaves the question to the system again.
                               if (error) {
                                   watch->watching = false;
                               } else {
                                   watch->seen = true;
                               }
                           });
}

bool Subprocess::stillRunning() {
    if (exitWatch_->seen) return false;
    {
        std::lock_guard lock(mutex_);
        if (reaped_) return false;
    }
    if (exitWatch_->watching) return true;
    return isRunning();
}

} // namespace platform
