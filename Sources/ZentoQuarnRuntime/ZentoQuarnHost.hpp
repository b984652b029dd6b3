#pragma once

#include "Platform/FileWatcher.hpp"
#include "ZentoQuarnRuntime/HostEvents.hpp"
#include "ZentoQuarnRuntime/HostPortOverrides.hpp"
#include "ZentoQuarnRuntime/HostedServer.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentoquarn {

class QuarnTLSManager;
class SiteRegistryStore;
class SystemBridgeService;

// The product's servers run from the user's registry and settings, shared by
// the headless host and the desktop application: it loads both files, pushes
// the configuration to every server, starts them on the settings' ports,
// reports status changes, request logs, caught mail and dumps to its
// `HostEvents`, reloads when asked and when either file is replaced, rescans
// parked folders whose sub-folders change, and stops.
//
// Driven from one thread at a time (the one that reloads); the file watcher
// asks for reloads through SIGHUP (`platform::ProcessSignals::requestReload`),
// which the program turns into a call of `reload` on that thread.
class ZentoQuarnHost {
public:
    // `events` outlives the host. Request logs are reported only with
    // `reportRequests`. `workers` sets the HTTP, mail and DNS threads (0: one
    // per processor the host may run on).
    explicit ZentoQuarnHost(HostEvents& events, HostPortOverrides ports = {}, bool reportRequests = true,
                            unsigned workers = 0);
    ~ZentoQuarnHost();
    ZentoQuarnHost(const ZentoQuarnHost&) = delete;
    ZentoQuarnHost& operator=(const ZentoQuarnHost&) = delete;

    // Reads both files and pushes everything again; a server whose port
    // changed, or that is not running (it never ran, its port was taken, its
    // listener gave up), is started, and one that moves stays on its former
    // port when the new one cannot be had. While either file cannot be read the
    // last good configuration stays. Gives the ports that could not be had.
    std::vector<PortFailure> reload();
    // Stops watching, then stops every server.
    void stop();

    // Watches the product folder (changes settle into a reload) and, from
    // the next reload on, every parked folder (changes settle into a rescan).
    void watchForChanges();
    // A registry change learnt from the session bus; settles with the
    // file changes into one reload.
    void registryChanged();
    // What `park` does for the folders already parked: scan them, then save
    // under the registry's update lock when the sites changed, and post the
    // reload notification. True when it saved. Callable from any thread.
    bool rescanParkedFolders();

    // What the servers run with; absent until a reload read both files (or
    // fell back on the defaults the first time).
    const std::optional<HostConfiguration>& configuration() const { return lastGood_; }

    // Where everything is reported, from any thread.
    HostEvents& events() { return events_; }

private:
    struct LoadedConfiguration {
        HostConfiguration configuration;
        std::vector<std::filesystem::path> parkedFolders;
        // One description per file that exists but could not be read.
        std::vector<std::string> unreadableFiles;
    };

    // The configuration as read from disk with this run's overrides.
    LoadedConfiguration loadConfiguration();
    void watchParkedFolders(const std::vector<std::filesystem::path>& folders);
    void watch(platform::FileWatcher::Group group, const std::vector<std::filesystem::path>& folders);

    HostEvents& events_;
    HostPortOverrides ports_;
    std::unique_ptr<SiteRegistryStore> store_;
    std::shared_ptr<QuarnTLSManager> tlsManager_;
    std::unique_ptr<SystemBridgeService> bridge_;
    std::vector<std::unique_ptr<HostedServer>> servers_;
    // The port each server was last started on with success.
    std::map<const HostedServer*, std::uint16_t> startedPorts_;
    // What the servers run with; absent until a reload read both files.
    std::optional<HostConfiguration> lastGood_;
    // Folders already reported as impossible to watch.
    std::set<std::filesystem::path> unwatchable_;

    platform::FileWatcher::Group registryFiles_ = 0;
    platform::FileWatcher::Group parkedFolders_ = 0;
    // Declared last: its thread, which uses everything above, ends first.
    std::unique_ptr<platform::FileWatcher> watcher_;
};

} // namespace zentoquarn
