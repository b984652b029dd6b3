#include "Platform/ProcessSignals.hpp"

#include "Platform/SystemError.hpp"

#include <cerrno>
#include <csignal>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace platform {

namespace {

sigset_t handledSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

ProcessSignals::ProcessSignals() {
    const sigset_t set = handledSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// The signals stay blocked: a reload requested during shutdown must not end
// the process by the signal's default action.
ProcessSignals::~ProcessSignals() = default;

ProcessSignals::Signal ProcessSignals::wait() {
    const sigset_t set = handledSignals();
    for (;;) {
        int received = 0;
        if (sigwait(&set, &received) != 0) continue;
        if (received == SIGHUP) return Signal::reload;
        if (received == SIGINT || received == SIGTERM) return Signal::terminate;
    }
}

void ProcessSignals::requestReload() {
    // Every thread has the signal blocked, so it waits for `wait` to take it.
    ::kill(::getpid(), SIGHUP);
}

std::error_code ProcessSignals::requestReload(long processId) {
    if (processId <= 0) return systemError(ESRCH);
    if (::kill(static_cast<pid_t>(processId), SIGHUP) != 0) return systemError(errno);
    return {};
}

void ignoreBrokenPipes() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

} // namespace platform
