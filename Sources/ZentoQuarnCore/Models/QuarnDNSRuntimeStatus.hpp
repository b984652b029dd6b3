#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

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
    // The system's error behind `lastError` when it has one, for telling
    // failures apart by value (`std::errc`); cleared with it.
    std::error_code lastErrorCode;

    bool operator==(const QuarnDNSRuntimeStatus&) const = default;
};

} // namespace zentoquarn
