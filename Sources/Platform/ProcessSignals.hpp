#pragma once

#include <system_error>

namespace platform {

// The signals a long-running service acts on, received synchronously on the
// thread that waits for them. Constructing it blocks SIGINT, SIGTERM and
// SIGHUP for the calling thread and every thread started afterwards, so it
// must exist before any other thread does; only `wait` then receives them.
class ProcessSignals {
public:
    enum class Signal { reload, terminate };

    ProcessSignals();
    ~ProcessSignals();
    ProcessSignals(const ProcessSignals&) = delete;
    ProcessSignals& operator=(const ProcessSignals&) = delete;

    // Blocks until SIGHUP (reload) or SIGINT / SIGTERM (terminate) arrives.
    Signal wait();

    // Wakes `wait` with a reload, from any thread.
    static void requestReload();
    // Asks another process, which waits for the signals as this class does,
    // to reload (SIGHUP). The system's error when it cannot be sent.
    static std::error_code requestReload(long processId);
};

// From the first call on, this process ignores SIGPIPE: a write to a peer
// that has gone fails with EPIPE instead of ending the process. Needed before
// any write that cannot say MSG_NOSIGNAL (sendfile, a child's pipe).
void ignoreBrokenPipes();

} // namespace platform
