#include "ZentoKit/Utilities/ZentoProcessRunner.hpp"

#include "Platform/Subprocess.hpp"

#include <csignal>
#include "Platform/Unicode.hpp"
#include "ZentoKit/Utilities/ZentoProcessError.hpp"

namespace zentokit {

namespace {

// Appends a chunk and, unless the whole stream is kept, drops the oldest bytes
// beyond the tail limit, so a chatty child cannot grow the caller's memory.
void appendBounded(platform::Bytes& buffer, std::string_view chunk, bool keepAll) {
    if (!keepAll && chunk.size() >= ZentoProcessRunner::tailLimit) {
        chunk.remove_prefix(chunk.size() - ZentoProcessRunner::tailLimit);
        buffer.assign(chunk.begin(), chunk.end());
        return;
    }
    buffer.insert(buffer.end(), chunk.begin(), chunk.end());
    if (!keepAll && buffer.size() > ZentoProcessRunner::tailLimit) {
        buffer.erase(buffer.begin(), buffer.end() - static_cast<std::ptrdiff_t>(ZentoProcessRunner::tailLimit));
    }
}

} // namespace

bool ZentoProcessCancellation::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void ZentoProcessCancellation::signalLocked(int signal) {
    if (auto process = process_.lock()) {
        if (scope_ == Scope::processGroup) {
            process->signalProcessGroup(signal);
        } else {
            process->sendSignal(signal);
        }
    }
}

void ZentoProcessCancellation::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    signalLocked(SIGTERM);
}

void ZentoProcessCancellation::kill() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    signalLocked(SIGKILL);
}

void ZentoProcessCancellation::attach(const std::shared_ptr<platform::Subprocess>& process) {
    std::lock_guard lock(mutex_);
    process_ = process;
    if (cancelled_) {
        signalLocked(SIGTERM);
    }
}

ZentoProcessResult ZentoProcessRunner::run(const std::filesystem::path& executable,
                                           const std::vector<std::string>& arguments,
                                           const std::optional<std::filesystem::path>& workingDirectory,
                                           const std::optional<std::map<std::string, std::string>>& environment,
                                           bool captureFullStdout, ZentoProcessCancellation* cancellation,
                                           const OutputCallback& onOutput,
                                           const std::optional<std::string>& standardInput) {
    if (cancellation != nullptr && cancellation->isCancelled()) {
        throw ZentoProcessError::cancelled();
    }
    platform::SubprocessOptions options{executable, arguments, workingDirectory, environment, standardInput};
    options.ownProcessGroup =
        cancellation != nullptr && cancellation->scope() == ZentoProcessCancellation::Scope::processGroup;
    // This thread waits for the child, so the child ends exactly when its
    // caller is gone: a program killed mid-run (openssl writing a private
    // key, say) never goes on writing after its caller's death.
    options.endsWithParent = true;
    auto process = platform::Subprocess::launch(options);
    if (cancellation != nullptr) {
        cancellation->attach(process);
    }

    ZentoProcessResult result;
    result.exitCode = process->waitReadingOutput([&](platform::OutputStream stream, std::string_view chunk) {
        bool isStdout = stream == platform::OutputStream::standardOutput;
        appendBounded(isStdout ? result.stdout : result.stderr, chunk, isStdout && captureFullStdout);
        if (onOutput && platform::isValidUTF8(chunk)) {
            onOutput(chunk);
        }
    });

    if (cancellation != nullptr && cancellation->isCancelled()) {
        throw ZentoProcessError::cancelled();
    }
    return result;
}

} // namespace zentokit
