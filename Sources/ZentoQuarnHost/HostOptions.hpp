#pragma once

#include "ZentoQuarnRuntime/HostPortOverrides.hpp"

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
    using PortOption = HostPortOverrides::PortOption;
    static constexpr PortOption httpPortOption = HostPortOverrides::httpPortOption;
    static constexpr PortOption httpsPortOption = HostPortOverrides::httpsPortOption;
    static constexpr PortOption dnsPortOption = HostPortOverrides::dnsPortOption;
    static constexpr PortOption smtpPortOption = HostPortOverrides::smtpPortOption;
    static constexpr PortOption dumpPortOption = HostPortOverrides::dumpPortOption;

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

    // The port options as the servers' runtime takes them.
    HostPortOverrides portOverrides() const { return {httpPort, httpsPort, dnsPort, smtpPort, dumpPort}; }

    static std::variant<HostOptions, UsageError> parse(const std::vector<std::string>& arguments);
    static std::string usage();
};

} // namespace zentoquarn
