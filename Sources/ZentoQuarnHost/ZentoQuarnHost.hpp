#pragma once

#include "ZentoQuarnHost/HostConsole.hpp"
#include "ZentoQuarnHost/HostOptions.hpp"
#include "ZentoQuarnHost/HostedServer.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zentoquarn {

class QuarnTLSManager;
class SiteRegistryStore;
class SystemBridgeService;

// The headless host that runs the product's servers from the user's registry
// and settings, in place of the desktop application: it loads both files,
// pushes the configuration to every server, starts them on the settings'
// ports, prints status changes and request logs, reloads on SIGHUP and on the
// registry-reload notification, and stops on SIGINT or SIGTERM.
class ZentoQuarnHost {
public:
    explicit ZentoQuarnHost(HostOptions options);
    ~ZentoQuarnHost();

    static std::string banner();
    static int main(int argc, char** argv);

    // Reads both files and pushes everything again; a server whose port
    // changed (or that never ran) is restarted.
    void reload();
    void stop();

    // The configuration as read from disk with this run's overrides.
    HostConfiguration loadConfiguration();

    // Standard output, whole lines from any thread.
    HostConsole& console() { return console_; }

private:
    HostOptions options_;
    HostConsole console_;
    std::unique_ptr<SiteRegistryStore> store_;
    std::shared_ptr<QuarnTLSManager> tlsManager_;
    std::unique_ptr<SystemBridgeService> bridge_;
    std::vector<std::unique_ptr<HostedServer>> servers_;
    // The port each server was last started on.
    std::map<const HostedServer*, std::uint16_t> startedPorts_;
};

} // namespace zentoquarn
