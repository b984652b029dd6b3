#include "ZentoQuarnRuntime/ZentoQuarnHost.hpp"

#include "Platform/FilePath.hpp"
#include "Platform/ProcessSignals.hpp"
#include "Platform/Text.hpp"
#include "ZentoQuarnCore/Engine/QuarnTLSManager.hpp"
#include "ZentoQuarnCore/Services/SiteRegistryStore.hpp"
#include "ZentoQuarnCore/Services/SystemBridgeService.hpp"
#include "ZentoQuarnRuntime/HostedCollectors.hpp"
#include "ZentoQuarnRuntime/HostedDNSServer.hpp"
#include "ZentoQuarnRuntime/HostedHTTPServer.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

namespace zentoquarn {

namespace {

// A file replaced in steps, or a command that saves both files and then
// posts the reload notification, settles into one reload after this quiet.
constexpr auto kSettleTime = std::chrono::milliseconds(100);

std::string describe(const PortFailure& failure) {
    const std::string remedy = "pass " + std::string(failure.option) + " N or set " +
                               std::string(failure.settingsKey) + " in " +
                               std::string(SiteRegistryStore::settingsFileName);
    const std::string port = "port " + std::to_string(failure.port);
    if (failure.error == std::errc::address_in_use) return port + " is in use: " + remedy;
    return port + " cannot be used (" + failure.reason + "): " + remedy;
}

std::string sitesSummary(const HostConfiguration& configuration) {
    return std::to_string(configuration.sites.size()) + (configuration.sites.size() == 1 ? " site" : " sites") +
           "; TLDs " + platform::joined(configuration.configuredTLDs, ", ");
}

} // namespace

ZentoQuarnHost::ZentoQuarnHost(HostEvents& events, HostPortOverrides ports, bool reportRequests, unsigned workers)
    : events_(events), ports_(ports), store_(std::make_unique<SiteRegistryStore>()),
      tlsManager_(std::make_shared<QuarnTLSManager>()), bridge_(std::make_unique<SystemBridgeService>()) {
    // Keys that runs killed at work left in the temporary folder go at every
    // start, not only at the next certificate a request needs.
    QuarnTLSManager::removeWhatKilledRunsLeft();
    // A browser shows a reset connection and nothing more: the console says why.
    tlsManager_->setFailureObserver([&events = events_](const std::string& name, const std::string& reason) {
        events.line("HTTPS: no certificate for " + name + ", its connections are closed: " + reason);
    });
    servers_.push_back(std::make_unique<HostedDNSServer>(events_, workers));
    servers_.push_back(std::make_unique<HostedHTTPServer>(tlsManager_, events_, reportRequests, workers));
    servers_.push_back(std::make_unique<HostedMailCatcher>(events_, workers));
    servers_.push_back(std::make_unique<HostedDumpServer>(events_));
}

ZentoQuarnHost::~ZentoQuarnHost() { stop(); }

ZentoQuarnHost::LoadedConfiguration ZentoQuarnHost::loadConfiguration() {
    LoadedConfiguration loaded;
    HostConfiguration& configuration = loaded.configuration;
    configuration.settings = store_->loadSettings();
    const SiteRegistrySnapshot registry = store_->loadRegistry();
    for (const auto& error : {store_->settingsFileError(), store_->sitesFileError()}) {
        if (error) loaded.unreadableFiles.push_back(error->path().string() + ": " + error->reason());
    }
    ports_.applyTo(configuration.settings);
    configuration.sites = registry.sites;
    configuration.configuredTLDs = configuration.settings.allConfiguredTLDs();
    configuration.portBridgeActive = bridge_->isPortBridgeActive(configuration.settings);
    for (const ParkedFolder& folder : registry.parkedFolders) {
        loaded.parkedFolders.emplace_back(platform::standardizedPath(folder.path));
    }
    return loaded;
}

std::vector<PortFailure> ZentoQuarnHost::reload() {
    const LoadedConfiguration loaded = loadConfiguration();
    for (const std::string& problem : loaded.unreadableFiles) events_.line("Could not read " + problem);
    if (!loaded.unreadableFiles.empty()) {
        // Defaults in place of the user's data would take every site (or the
        // user's ports and TLDs) away until the file is repaired.
        if (lastGood_) {
            events_.line("Keeping the last good configuration (" + sitesSummary(*lastGood_) +
                          ") until the file is repaired.");
            return {};
        }
        events_.line("Running on the defaults in its place until the file is repaired.");
    }
    const HostConfiguration& configuration = loaded.configuration;
    events_.line("Registry loaded: " + sitesSummary(configuration) +
                  (configuration.portBridgeActive ? "; port redirect active" : ""));
    watchParkedFolders(loaded.parkedFolders);

    std::vector<PortFailure> failures;
    for (const auto& server : servers_) {
        server->configure(configuration);
        const std::uint16_t port = server->port(configuration);
        const auto started = startedPorts_.find(server.get());
        const bool moving = started == startedPorts_.end() || started->second != port;
        // One that stopped (its port was taken at the last start, or its
        // listener gave up) is started again on the same port.
        if (moving || !server->isRunning()) server->start(port);
        std::vector<PortFailure> failed = server->portFailures();
        for (const PortFailure& failure : failed) {
            events_.line(std::string(failure.listener) + ": " + describe(failure));
            if (failure.keptPort) {
                events_.line(std::string(failure.listener) + ": staying on port " + std::to_string(*failure.keptPort));
            }
        }
        // A listener that stayed on its former port (keptPort) still serves.
        const auto lost = [](const std::vector<PortFailure>& all) {
            return std::any_of(all.begin(), all.end(), [](const PortFailure& failure) { return !failure.keptPort; });
        };
        if (lost(failed) && moving && started != startedPorts_.end()) {
            // The port it had still works: serving there beats serving nowhere.
            server->start(started->second);
            if (!lost(server->portFailures())) {
                events_.line(std::string(server->name()) + ": staying on port " + std::to_string(started->second));
            }
        } else if (moving) {
            startedPorts_[server.get()] = port;
        }
        failures.insert(failures.end(), failed.begin(), failed.end());
    }
    lastGood_ = configuration;
    return failures;
}

void ZentoQuarnHost::stop() {
    watcher_.reset();
    for (auto it = servers_.rbegin(); it != servers_.rend(); ++it) (*it)->stop();
    startedPorts_.clear();
}

void ZentoQuarnHost::watchForChanges() {
    // Made now, so that the first save of the command line is seen too.
    std::error_code ignored;
    std::filesystem::create_directories(store_->baseDirectory(), ignored);
    try {
        watcher_ = std::make_unique<platform::FileWatcher>(kSettleTime);
    } catch (const std::system_error& error) {
        events_.line(std::string("Cannot watch files (") + error.what() +
                      "): registry changes are picked up from the session bus and on SIGHUP only.");
        return;
    }
    registryFiles_ = watcher_->addGroup(
        {{std::string(SiteRegistryStore::sitesFileName), std::string(SiteRegistryStore::settingsFileName)}, false},
        [] { platform::ProcessSignals::requestReload(); });
    // A sub-folder made between a scan (by `park`, say) and the watch's
    // start would otherwise wait for the next change.
    parkedFolders_ = watcher_->addGroup({{}, true, true}, [this, watcher = watcher_.get(), group = registryFiles_] {
        if (rescanParkedFolders()) watcher->notify(group);
    });
    watch(registryFiles_, {store_->baseDirectory()});
}

void ZentoQuarnHost::registryChanged() {
    if (watcher_) {
        watcher_->notify(registryFiles_);
    } else {
        platform::ProcessSignals::requestReload();
    }
}

void ZentoQuarnHost::watchParkedFolders(const std::vector<std::filesystem::path>& folders) {
    if (watcher_) watch(parkedFolders_, folders);
}

void ZentoQuarnHost::watch(platform::FileWatcher::Group group, const std::vector<std::filesystem::path>& folders) {
    for (const auto& [folder, reason] : watcher_->setFolders(group, folders)) {
        // Said once: a parked folder that is gone stays gone at every reload.
        if (unwatchable_.insert(folder).second) events_.line("Not watching " + folder.string() + ": " + reason);
    }
    std::erase_if(unwatchable_, [&](const auto& folder) {
        return std::find(folders.begin(), folders.end(), folder) == folders.end();
    });
}

bool ZentoQuarnHost::rescanParkedFolders() {
    // A store of its own: the main thread's is not shared across threads.
    SiteRegistryStore store(store_->baseDirectory());
    std::size_t siteCount = 0;
    try {
        const RegistryUpdateLock lock = store.lockForUpdate();
        const ZentoQuarnSettings settings = store.loadSettings();
        const SiteRegistrySnapshot registry = store.loadRegistry();
        // The reload reports an unreadable file; nothing is built on defaults.
        if (store.settingsFileUnreadable() || store.sitesFileUnreadable()) return false;
        auto scan = store.scanParkedFolders(registry.parkedFolders, registry.sites, settings.primaryTLD,
                                            settings.defaultHTTPSEnabled);
        if (scan.sites == registry.sites) return false;
        store.saveRegistry(scan.sites, scan.updatedFolders);
        siteCount = scan.sites.size();
    } catch (const std::exception& error) {
        events_.line(std::string("Parked folders not rescanned: ") + error.what());
        return false;
    }
    events_.line("Parked folders rescanned: " + std::to_string(siteCount) + (siteCount == 1 ? " site" : " sites"));
    SiteRegistryStore::postReloadNotification();
    return true;
}

} // namespace zentoquarn
