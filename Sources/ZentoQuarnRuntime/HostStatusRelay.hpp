#pragma once

#include "ZentoQuarnRuntime/HostEvents.hpp"

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

namespace zentoquarn {

// Passes one server's statuses on to the host's events. The DNS responder,
// the mail catcher and the dump server report their status after every
// query or message, with a count the host does not show; the host's status
// only changes when a server starts, stops or fails. A running status like
// the last one passed on (same port, same transports) costs one atomic read
// on the server's thread: no text is built and no lock the threads share is
// taken. Any other status goes on.
class HostStatusRelay {
public:
    HostStatusRelay(HostEvents& events, std::string server) : events_(events), server_(std::move(server)) {}

    // `runningShape`: what the text of a running status depends on, never 0;
    // 0 for a server that does not run. `text` makes the status's text.
    template <typename Text> void report(std::uint64_t runningShape, Text text) {
        if (runningShape != 0 && passedOn_.load(std::memory_order_relaxed) == runningShape) return;
        passedOn_.store(runningShape, std::memory_order_relaxed);
        events_.status(server_, text());
    }

    // The shape of a running server on `port`, with up to eight flags of its own.
    static std::uint64_t runningShape(std::uint16_t port, std::uint8_t flags = 0) {
        return (std::uint64_t{1} << 32) | (std::uint64_t{flags} << 16) | port;
    }

private:
    HostEvents& events_;
    const std::string server_;
    std::atomic<std::uint64_t> passedOn_{0};
};

} // namespace zentoquarn
