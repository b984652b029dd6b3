#pragma once

#include "ZentoQuarnCore/Models/ZentoQuarnSettings.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace zentoquarn {

// Ports that replace those of the settings for one run of the servers; the
// settings file is never written.
struct HostPortOverrides {
    // A port option of the programs' command lines and the key of
    // `settings.json` it overrides for the run.
    struct PortOption {
        std::string_view option;
        std::string_view settingsKey;
    };
    static constexpr PortOption httpPortOption{"--http-port", "httpPort"};
    static constexpr PortOption httpsPortOption{"--https-port", "httpsPort"};
    static constexpr PortOption dnsPortOption{"--dns-port", "dnsPort"};
    static constexpr PortOption smtpPortOption{"--smtp-port", "smtpPort"};
    static constexpr PortOption dumpPortOption{"--dump-port", "dumpPort"};
    // The five options as a program's usage text lists them.
    static constexpr std::string_view usageLines =
        "  --http-port N       HTTP port for this run (0: any free port)\n"
        "  --https-port N      HTTPS port for this run, when HTTPS is on (0: any free port)\n"
        "  --dns-port N        DNS port for this run (0: any free port)\n"
        "  --smtp-port N       SMTP mail catcher port for this run (0: any free port)\n"
        "  --dump-port N       dump server port for this run (0: any free port)\n";

    std::optional<std::uint16_t> httpPort;
    std::optional<std::uint16_t> httpsPort;
    std::optional<std::uint16_t> dnsPort;
    std::optional<std::uint16_t> smtpPort;
    std::optional<std::uint16_t> dumpPort;

    void applyTo(ZentoQuarnSettings& settings) const {
        if (httpPort) settings.httpPort = *httpPort;
        if (httpsPort) settings.httpsPort = *httpsPort;
        if (dnsPort) settings.dnsPort = *dnsPort;
        if (smtpPort) settings.smtpPort = *smtpPort;
        if (dumpPort) settings.dumpPort = *dumpPort;
    }
};

} // namespace zentoquarn
