#pragma once

#include <asio/any_io_executor.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform {

struct SubprocessOptions {
    std::filesystem::path executable;
    // Passed as they are (no shell); the program's own name is added as argv[0].
    std::vector<std::string> arguments;
    std::optional<std::filesystem::path> workingDirectory;
    // Entries added to (or replacing those of) this process's environment;
    // absent: the child inherits the environment unchanged.
    std::optional<std::map<std::string, std::string>> environment;
    // Bytes fed to the child's standard input, which is then closed; absent:
    // standard input is /dev/null.
    std::optional<std::string> standardInput;
    // Standard output and error go to /dev/null instead of pipes: for
    // long-running children whose output nobody reads, which would otherwise
    // stall once a pipe is full.
    bool discardOutput = false;
    // The child leads a process group of its own, so the processes it forks
    // can still be found (and stopped) after it died.
    bool ownProcessGroup = false;
    // The child gets SIGTERM when the thread that launched it ends, and so
    // when this whole process ends, however it ends (a crash or SIGKILL
    // included): launch it from a thread that lives as long as the child
    // should.
    bool endsWithParent = false;
    // With `endsWithParent` and `ownProcessGroup`: what the program forks
    // ends with this process too. The program runs under coreutils' `timeout`
    // with no time limit, which leads the group and passes a termination
    // signal on to every member, SIGKILL following a second later for those
    // still there; so a group that is terminated gets that second only.
    bool groupEndsWithParent = false;
};

enum class OutputStream { standardOutput, standardError };

// One child process, started with posix_spawn (or fork and exec, for a
// child that must end with its parent):
// - standard input is /dev/null or a pipe carrying the given bytes, standard
//   output and standard error are pipes;
// - no other descriptor of this process reaches the child (ours are opened
//   O_CLOEXEC, and every descriptor from 3 up is closed in the child);
// - the child starts with an empty signal mask and the default SIGPIPE action,
//   while this process ignores SIGPIPE from the first launch on, so that a
//   closed pipe is an EPIPE error here and never ends the program.
//
// The exit status of a child ended by a signal is reported as 128 plus the
// signal number (the shell's convention: 143 for SIGTERM), so it is never 0
// and never mistaken for the child's own small exit codes.
class Subprocess {
public:
    using OutputHandler = std::function<void(OutputStream, std::string_view)>;

    // Throws std::system_error when the program cannot be started (missing or
    // not executable, working folder missing, invalid environment name).
    static std::shared_ptr<Subprocess> launch(const SubprocessOptions& options);

    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;
    // A child that was never waited for is killed and reaped, never left a zombie.
    ~Subprocess();

    pid_t pid() const { return pid_; }

    // Blocks until the child exits, handing every chunk of its output to
    // `onOutput` as it arrives, and returns its exit status. Both pipes are
    // drained while the child runs, so a chatty child never blocks on a full
    // pipe, and the standard input is fed as the child reads it (what the
    // child does not read by the time it closes its end or exits is dropped). Output still buffered when the child exits is delivered; a
    // grandchild that keeps the pipes open is not waited for.
    int waitReadingOutput(const OutputHandler& onOutput);

    // Sends SIGTERM while the child has not been reaped; does nothing afterwards
    // (so a recycled process id is never signalled).
    void terminate();

    // Sends `signal` while the child has not been reaped.
    void sendSignal(int signal);

    // Sends `signal` to the child's whole process group while the child has
    // not been reaped; only for a child launched with `ownProcessGroup`
    // (otherwise the child alone gets it).
    void signalProcessGroup(int signal);

    // Whether the child still runs, without blocking; a child that has exited
    // is reaped here, so it never lingers as a zombie.
    bool isRunning();

    // Learns of the child's exit as it happens, on `executor`'s thread (the
    // process's descriptor turns readable), so `stillRunning` can answer
    // without asking the system. Does nothing where the system gives no such
    // descriptor. The child is not reaped by the watch.
    void watchExit(const asio::any_io_executor& executor);

    // Whether the child still runs: from what the exit watch has seen while
    // one runs, else asked as `isRunning` asks. It is false from the moment
    // the watch saw the exit or the child was reaped.
    bool stillRunning();

private:
    Subprocess(pid_t pid, int pidfd, int standardOutput, int standardError, int standardInput,
               std::string input, bool ownProcessGroup);
    void reap(int& status);
    void feedInput();

    pid_t pid_;
    int pidfd_;
    int stdout_;
    int stderr_;
    int stdin_;
    std::string input_;
    std::size_t inputWritten_ = 0;
    std::mutex mutex_; // orders terminate() against reaping
    bool reaped_ = false;
    bool ownProcessGroup_ = false;
    // What the exit watch knows, shared with its handler, which may outlive
    // this object: whether it watches, and whether it saw the exit.
    struct ExitWatch {
        std::atomic<bool> watching{false};
        std::atomic<bool> seen{false};
    };
    std::shared_ptr<ExitWatch> exitWatch_ = std::make_shared<ExitWatch>();
};

} // namespace platform
