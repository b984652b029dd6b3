#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zentoquarn {

// What the command line of `zentoquarn-host` asks for. Port options override
// the settings for this run only; the settings file is never written.
struct HostOptions {
    // A port option and the key of `settings.json` it overrides for the run.
    struct PortOption {
        std::string_view option;
        std::string_view settingsKey;
    };
    static constexpr PortOption httpPortOption{"--http-port", "httpPort"};
    static constexpr PortOption httpsPortOption{"--https-port", "httpsPort"};
    static constexpr PortOption dnsPortOption{"--dns-port", "dnsPort"};
    static constexpr PortOption smtpPortOption{"--smtp-port", "smtpPort"};
    static constexpr PortOption dumpPortOption{"--dump-port", "dumpPort"};

    std::optional<std::uint16_t> httpPort;
    std::optional<std::uint16_t> httpsPort;
    std::optional<std::uint16_t> dnsPort;
    std::optional<std::uint16_t> smtpPort;
    std::optional<std::uint16_t> dumpPort;
    // Threads for the HTTP workers, the mail sessions and the DNS sockets
    // each; absent: as many as the processors the host may run on.
    std::optional<unsigned> workers;
    static constexpr unsigned maxWorkers = 1024;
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
