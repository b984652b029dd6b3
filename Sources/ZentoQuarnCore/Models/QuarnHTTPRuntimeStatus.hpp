#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

namespace zentoquarn {

// What the HTTP server tells its host about its two IPv4 listeners.
struct QuarnHTTPRuntimeStatus {
    bool httpRunning = false;
    // The bound port once known, else the requested one.
    std::uint16_t httpPort = 8080;
    bool httpsRunning = false;
    std::uint16_t httpsPort = 8443;
    // The last listener failure; cleared when a listener becomes ready and by
    // start and stop.
    std::optional<std::string> lastError;
    // The system's error behind `lastError` when it has one, for telling
    // failures apart by value (`std::errc`); cleared with it.
    std::error_code lastErrorCode;

    bool operator==(const QuarnHTTPRuntimeStatus&) const = default;
};

} // namespace zentoquarn
