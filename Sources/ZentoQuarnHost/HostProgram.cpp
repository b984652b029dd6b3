#include "ZentoQuarnHost/HostProgram.hpp"

#include "Platform/AllocatorTuning.hpp"
#include "Platform/BuildInfo.hpp"
#include "Platform/Bundle.hpp"
#include "Platform/DistributedNotificationCenter.hpp"
#include "Platform/ProcessSignals.hpp"
#include "ZentoQuarnCore/Services/SiteRegistryStore.hpp"
#include "ZentoQuarnHost/BridgeSetupCommand.hpp"
#include "ZentoQuarnHost/HostConsole.hpp"
#include "ZentoQuarnHost/HostOptions.hpp"
#include "ZentoQuarnHost/HostSuiteCommands.hpp"
#include "ZentoQuarnRuntime/ServersInstanceLock.hpp"
#include "ZentoQuarnRuntime/ZentoQuarnHost.hpp"
#include "ZentoKit/System/ZentoSuiteApp.hpp"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace zentoquarn {

std::string HostProgram::banner() {
    std::string line = "zentoquarn-host " + std::string(platform::BuildInfo::version());
    if (!platform::BuildInfo::build().empty()) {
        line += " (build " + std::string(platform::BuildInfo::build()) + ")";
    }
    return line;
}

int HostProgram::main(int argc, char** argv) {
    // Before anything reads it: the headless host is ZentoQuarn to the kit
    // (suite commands, gateway header), as the desktop program is.
    platform::Bundle::registerMainApplication(std::string(zentokit::rawValue(zentokit::ZentoSuiteApp::zentoQuarn)));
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

    // Held until the host ends: a second host (or a desktop) of this user
    // says who runs instead of finding every port taken.
    std::optional<platform::InstanceLock> instance;
    try {
        auto acquired = ServersInstanceLock::acquire(ServersInstanceLock::hostProgram);
        if (const auto* holder = std::get_if<platform::InstanceLock::Holder>(&acquired)) {
            std::cerr << ServersInstanceLock::alreadyRunningText(*holder) << '\n';
            return 1;
        }
        instance.emplace(std::get<platform::InstanceLock>(std::move(acquired)));
    } catch (const std::exception& error) {
        std::cerr << "zentoquarn-host: " << error.what() << '\n';
        return 1;
    }
    if (auto notWritten = ServersInstanceLock::holderNotWrittenText(*instance)) {
        std::cerr << "zentoquarn-host: " << *notWritten << '\n';
    }

    std::cout << banner() << std::endl;
    platform::keepFreedMemoryForReuse();
    HostConsole console;
    ZentoQuarnHost host(console, options.portOverrides(), !options.quietRequests, options.workers.value_or(0));
    host.watchForChanges();
    // The command line posts this after every registry change; the reload
    // itself runs on this thread, like one for SIGHUP.
    std::optional observation = platform::DistributedNotificationCenter::observe(
        std::string(SiteRegistryStore::reloadRegistryNotification),
        [&host](const platform::DistributedNotificationCenter::Notification&) { host.registryChanged(); });
    if (!observation->isListening()) {
        console.line("No session bus: registry changes are picked up from the product folder and on SIGHUP.");
    }
    console.holdStatuses();
    const bool everyServerListens = host.reload().empty();
    console.releaseStatuses();
    if (!everyServerListens) {
        // Half the servers is no service: the user frees or changes the ports.
        console.line("Stopping: not every server could listen.");
        observation.reset();
        host.stop();
        return 1;
    }
    // Sub-folders made or removed while no host was watching.
    if (host.rescanParkedFolders()) host.registryChanged();

    // Suite bus: the kit's main thread carries out what the suite's other
    // applications ask of us; from here on the host is driven from there only.
    HostMainThread mainThread;
    std::optional<HostSuiteCommands> suite;
    mainThread.runAndWait([&] {
        suite.emplace(HostSuiteCommands::Actions{[&] { host.reload(); }, [&] { host.stop(); },
                                                 [&](const std::string& text) { console.line(text); }});
    });

    while (signals.wait() == platform::ProcessSignals::Signal::reload) {
        mainThread.runAndWait([&] { host.reload(); });
    }
    mainThread.runAndWait([&] { suite.reset(); });
    console.line("Stopping.");
    // No notification may reach the host while it stops.
    observation.reset();
    host.stop();
    return 0;
}

} // namespace zentoquarn
