#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zentoquarn {

// One summary of every server, filled by the host for its status display.
struct QuarnServerStatus {
    bool dnsRunning = false;
    std::uint16_t dnsPort = 0;
    std::int64_t dnsQueryCount = 0;
    bool httpRunning = false;
    std::uint16_t httpPort = 0;
    bool httpsRunning = false;
    std::uint16_t httpsPort = 0;
    bool smtpRunning = false;
    std::uint16_t smtpPort = 0;
    bool dumpRunning = false;
    std::uint16_t dumpPort = 0;
    std::int64_t activePHPWorkers = 0;
    std::optional<std::string> lastError{};

    bool isAnyRunning() const { return dnsRunning || httpRunning || httpsRunning || smtpRunning || dumpRunning; }
    // The pair without which no site resolves or answers; HTTPS, mail and
    // dumps are extras.
    bool isCoreStackRunning() const { return dnsRunning && httpRunning; }

    bool operator==(const QuarnServerStatus&) const = default;
};

} // namespace zentoquarn
