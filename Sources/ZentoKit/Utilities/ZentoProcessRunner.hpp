#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZentoKit/Utilities/ZentoProcessResult.hpp"

namespace platform {
class Subprocess;
}

namespace zentokit {

// A token a caller hands to ZentoProcessRunner::run and keeps, to stop the
// child from another thread. Once cancelled it stays cancelled.
class ZentoProcessCancellation {
public:
    // What a cancel reaches: the child alone, or the child and everything it
    // started (the runner then launches the child in a process group of its own).
    enum class Scope { process, processGroup };

    explicit ZentoProcessCancellation(Scope scope = Scope::process) : scope_(scope) {}
    ZentoProcessCancellation(const ZentoProcessCancellation&) = delete;
    ZentoProcessCancellation& operator=(const ZentoProcessCancellation&) = delete;

    bool isCancelled() const;
    Scope scope() const { return scope_; }
    // Marks the token cancelled and asks the attached child (or its group), while
    // the child runs, to terminate (SIGTERM).
    void cancel();
    // Marks the token cancelled and kills the attached child (or its group)
    // while the child runs (SIGKILL): for a child that ignored `cancel`.
    void kill();
    // Remembers the child (without keeping it alive) and terminates it at once
    // when the token is already cancelled.
    void attach(const std::shared_ptr<platform::Subprocess>& process);

private:
    void signalLocked(int signal);

    const Scope scope_;
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::weak_ptr<platform::Subprocess> process_;
};

// Runs external programs.
struct ZentoProcessRunner {
    // Bytes kept of standard error, and of standard output unless all of it is asked for.
    static constexpr std::size_t tailLimit = 32768;

    using OutputCallback = std::function<void(std::string_view text)>;

    // Runs `executable` with `arguments` (no shell) and blocks the calling
    // thread, without a time limit, until it exits. Standard input is
    // `standardInput` when given (then closed), else /dev/null. `environment` entries are laid over this process's
    // environment. `onOutput` receives each chunk of either stream that is
    // valid UTF-8 by itself, on the calling thread. The child is killed when
    // this process ends, however it ends, and never outlives its caller.
    //
    // A non-zero exit status is returned, not thrown. Throws
    // ZentoProcessError::cancelled() when the token is cancelled before the
    // launch or by the time the child has exited (a child launched just after
    // a cancel is terminated at once), and std::system_error when the program
    // cannot be started.
    static ZentoProcessResult run(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                                  const std::optional<std::filesystem::path>& workingDirectory = std::nullopt,
                                  const std::optional<std::map<std::string, std::string>>& environment = std::nullopt,
                                  bool captureFullStdout = false, ZentoProcessCancellation* cancellation = nullptr,
                                  const OutputCallback& onOutput = {},
                                  const std::optional<std::string>& standardInput = std::nullopt);
};

} // namespace zentokit
