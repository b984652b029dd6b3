#pragma once

#include "ZentoQuarnCore/Models/LocalSite.hpp"
#include "ZentoQuarnCore/Models/ZentoQuarnSettings.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zentoquarn {

// Everything the host pushes to its servers, read afresh from the registry
// and settings files at start and at every reload.
struct HostConfiguration {
    // Port overrides of the command line already applied.
    ZentoQuarnSettings settings;
    // Every site of the registry, enabled or not: each server decides what it
    // routes.
    std::vector<LocalSite> sites;
    // Primary TLD first.
    std::vector<std::string> configuredTLDs;
    bool portBridgeActive = false;
};

// A port a server was asked to listen on and could not take, with the
// command-line option and the settings key that choose another.
struct PortFailure {
    std::uint16_t port = 0;
    // The system's words, such as "Address already in use".
    std::string reason;
    // The system's error behind `reason`, compared by value; empty when the
    // failure has none (a listener that never reported).
    std::error_code error;
    std::string_view option;
    std::string_view settingsKey;
    // The name the failure is told under: the server's, or its listener's
    // where that is a server of its own to the user ("HTTPS server").
    std::string_view listener;
    // The port the listener went on serving on instead, when it stayed where
    // it was.
    std::optional<std::uint16_t> keptPort;
};

// One server as the host drives it. Adding a server to the host is writing
// one of these and adding it to the host's list.
class HostedServer {
public:
    virtual ~HostedServer() = default;

    virtual std::string_view name() const = 0;
    // The port this server should listen on for `configuration`.
    virtual std::uint16_t port(const HostConfiguration& configuration) const = 0;
    // Pushes routing and switches; takes effect for the next request.
    virtual void configure(const HostConfiguration& configuration) = 0;
    // Always restarts (servers stop first when started).
    virtual void start(std::uint16_t port) = 0;
    virtual void stop() = 0;
    // Right after `start`: each port it could not listen on. A server
    // missing one of its listeners is not running as asked.
    virtual std::vector<PortFailure> portFailures() const = 0;
    // Whether every listener it was started with still listens: false
    // before the first start, after a failed one, and once a listener gave up.
    virtual bool isRunning() const = 0;
};

} // namespace zentoquarn
