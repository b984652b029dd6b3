// Runs the mail catcher alone on 127.0.0.1 for a load tool: prints the port it
// listens on, serves until SIGTERM or SIGINT, then prints how many messages it
// caught.
#include <csignal>
#include <cstdio>

#include "ZentoQuarnCore/Engine/QuarnSMTPMailCatcher.hpp"

int main() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Blocked before any thread starts, so every thread inherits the mask and
    // the signal waits for sigwait below.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    zentoquarn::QuarnSMTPMailCatcher catcher;
    catcher.start(0);
    const auto status = catcher.currentStatus();
    if (!status.isRunning) {
        std::fprintf(stderr, "catcher did not start: %s\n", status.lastError.value_or("unknown").c_str());
        return 1;
    }
    std::printf("%u\n", static_cast<unsigned>(status.listeningPort));
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    catcher.stop();
    std::printf("%lld\n", static_cast<long long>(catcher.currentStatus().caughtCount));
    return 0;
}
