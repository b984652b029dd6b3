#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zentoquarn {

// The DNS responder's state as reported to its host.
struct QuarnDNSRuntimeStatus {
    static constexpr std::uint16_t defaultPort = 53535;

    bool isRunning = false;  // at least one listener is ready
    std::uint16_t listeningPort = defaultPort;
    bool udpActive = false;
    bool tcpActive = false;
    std::int64_t queryCount = 0;
    std::optional<std::string> lastError;

    bool operator==(const QuarnDNSRuntimeStatus&) const = default;
};

} // namespace zentoquarn
