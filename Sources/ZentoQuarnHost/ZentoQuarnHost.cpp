#include "ZentoQuarnHost/ZentoQuarnHost.hpp"

#include "Platform/AllocatorTuning.hpp"
#include "Platform/BuildInfo.hpp"
#include "Platform/DistributedNotificationCenter.hpp"
#include "Platform/ProcessSignals.hpp"
#include "ZentoQuarnCore/Engine/QuarnTLSManager.hpp"
#include "ZentoQuarnCore/Services/SiteRegistryStore.hpp"
#include "ZentoQuarnCore/Services/SystemBridgeService.hpp"
#include "ZentoQuarnHost/BridgeSetupCommand.hpp"
#include "ZentoQuarnHost/HostedCollectors.hpp"
#include "ZentoQuarnHost/HostedDNSServer.hpp"
#include "ZentoQuarnHost/HostedHTTPServer.hpp"
#include "ZentoQuarnHost/HostSuiteCommands.hpp"

#include <iostream>
#include <optional>
#include <vector>

namespace zentoquarn {

namespace {

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

} // namespace

std::string ZentoQuarnHost::banner() {
    std::string line = "zentoquarn-host " + std::string(platform::BuildInfo::version());
    if (!platform::BuildInfo::build().empty()) {
        line += " (build " + std::string(platform::BuildInfo::build()) + ")";
    }
    return line;
}

ZentoQuarnHost::ZentoQuarnHost(HostOptions options)
    : options_(options), store_(std::make_unique<SiteRegistryStore>()),
      tlsManager_(std::make_shared<QuarnTLSManager>()), bridge_(std::make_unique<SystemBridgeService>()) {
    servers_.push_back(std::make_unique<HostedDNSServer>(console_));
    servers_.push_back(std::make_unique<HostedHTTPServer>(tlsManager_, console_, !options_.quietRequests));
    servers_.push_back(std::make_unique<HostedMailCatcher>(console_));
    servers_.push_back(std::make_unique<HostedDumpServer>(console_));
}

ZentoQuarnHost::~ZentoQuarnHost() { stop(); }

HostConfiguration ZentoQuarnHost::loadConfiguration() {
    HostConfiguration configuration;
    configuration.settings = store_->loadSettings();
    if (options_.httpPort) configuration.settings.httpPort = *options_.httpPort;
    if (options_.httpsPort) configuration.settings.httpsPort = *options_.httpsPort;
    if (options_.dnsPort) configuration.settings.dnsPort = *options_.dnsPort;
    if (options_.smtpPort) configuration.settings.smtpPort = *options_.smtpPort;
    if (options_.dumpPort) configuration.settings.dumpPort = *options_.dumpPort;
    configuration.sites = store_->loadRegistry().sites;
    configuration.configuredTLDs = configuration.settings.allConfiguredTLDs();
    configuration.portBridgeActive =
        bridge_->inspectStatus(configuration.settings, *tlsManager_).isPortBridgeActive();
    return configuration;
}

void ZentoQuarnHost::reload() {
    const HostConfiguration configuration = loadConfiguration();
    console_.line("Registry loaded: " + std::to_string(configuration.sites.size()) +
                  (configuration.sites.size() == 1 ? " site" : " sites") + "; TLDs " +
                  joined(configuration.configuredTLDs) +
                  (configuration.portBridgeActive ? "; port redirect active" : ""));
    for (const auto& server : servers_) {
        server->configure(configuration);
        const std::uint16_t port = server->port(configuration);
        const auto started = startedPorts_.find(server.get());
        if (started == startedPorts_.end() || started->second != port) {
            server->start(port);
            startedPorts_[server.get()] = port;
        }
    }
}

void ZentoQuarnHost::stop() {
    for (auto it = servers_.rbegin(); it != servers_.rend(); ++it) (*it)->stop();
    startedPorts_.clear();
}

int ZentoQuarnHost::main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    // The one-shot administrator step keeps the usual signals: Ctrl-C ends it.
    if (auto status = runBridgeSetupCommand(arguments, std::cout, std::cerr)) {
        return *status;
    }
    // `suite send` delivers one command to a suite application and exits.
    if (auto status = runSuiteCommand(arguments, std::cout, std::cerr)) {
        return *status;
    }
    // Before any thread exists, so that only the wait below takes the signals.
    platform::ProcessSignals signals;

    const auto parsed = HostOptions::parse(arguments);
    if (const auto* error = std::get_if<HostOptions::UsageError>(&parsed)) {
        std::cerr << error->message << "\n\n" << HostOptions::usage();
        return 2;
    }
    const HostOptions& options = std::get<HostOptions>(parsed);
    if (options.showHelp) {
        std::cout << HostOptions::usage();
        return 0;
    }

    std::cout << banner() << std::endl;
    platform::keepFreedMemoryForReuse();
    ZentoQuarnHost host(options);
    // The command line posts this after every registry change; the reload
    // itself runs on this thread, like one for SIGHUP.
    auto observation = platform::DistributedNotificationCenter::observe(
        std::string(SiteRegistryStore::reloadRegistryNotification),
        [](const platform::DistributedNotificationCenter::Notification&) { platform::ProcessSignals::requestReload(); });
    if (!observation.isListening()) {
        std::cout << "No session bus: registry changes are picked up on SIGHUP only." << std::endl;
    }
    host.reload();

    // Suite bus: the kit's main thread carries out what the suite's other
    // applications ask of us; from here on the host is driven from there only.
    HostMainThread mainThread;
    std::optional<HostSuiteCommands> suite;
    mainThread.runAndWait([&] {
        suite.emplace(HostSuiteCommands::Actions{[&] { host.reload(); }, [&] { host.stop(); },
                                                 [&](const std::string& text) { host.console().line(text); }});
    });

    while (signals.wait() == platform::ProcessSignals::Signal::reload) {
        mainThread.runAndWait([&] { host.reload(); });
    }
    mainThread.runAndWait([&] { suite.reset(); });
    std::cout << "Stopping." << std::endl;
    host.stop();
    return 0;
}

} // namespace zentoquarn
