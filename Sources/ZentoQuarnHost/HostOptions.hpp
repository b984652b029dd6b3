#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zentoquarn {

// What the command line of `zentoquarn-host` asks for. Port options override
// the settings for this run only; the settings file is never written.
struct HostOptions {
    std::optional<std::uint16_t> httpPort;
    std::optional<std::uint16_t> httpsPort;
    std::optional<std::uint16_t> dnsPort;
    std::optional<std::uint16_t> smtpPort;
    std::optional<std::uint16_t> dumpPort;
    // Request logs are not printed (status changes still are).
    bool quietRequests = false;
    bool showHelp = false;

    struct UsageError {
        std::string message;
    };

    static std::variant<HostOptions, UsageError> parse(const std::vector<std::string>& arguments);
    static std::string usage();
};

} // namespace zentoquarn
