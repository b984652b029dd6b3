#include "ZentoQuarnHost/BridgeSetupCommand.hpp"

#include "ZentoQuarnCore/Engine/QuarnTLSManager.hpp"
#include "ZentoQuarnCore/Models/SystemBridgeStatus.hpp"
#include "ZentoQuarnCore/Models/ZentoQuarnSettings.hpp"
#include "ZentoQuarnCore/Services/SiteRegistryStore.hpp"
#include "ZentoQuarnCore/Services/SystemBridgeService.hpp"

#include <ostream>
#include <string_view>

namespace zentoquarn {

namespace {

constexpr std::string_view kSetup = "setup";
constexpr std::string_view kTeardown = "teardown";
constexpr std::string_view kUsage = "usage: zentoquarn-host setup [--resolver] [--port-redirect] [--trust-ca]\n"
                                    "       zentoquarn-host teardown\n";

struct SetupParts {
    bool resolver = false;
    bool portRedirect = false;
    bool caTrust = false;
};

std::optional<SetupParts> readSetupParts(const std::vector<std::string>& options) {
    SetupParts parts;
    for (const std::string& option : options) {
        if (option == "--resolver") {
            parts.resolver = true;
        } else if (option == "--port-redirect") {
            parts.portRedirect = true;
        } else if (option == "--trust-ca") {
            parts.caTrust = true;
        } else {
            return std::nullopt;
        }
    }
    if (!parts.resolver && !parts.portRedirect && !parts.caTrust) {
        return SetupParts{true, true, true};
    }
    return parts;
}

void printStatus(const SystemBridgeStatus& status, std::ostream& out) {
    out << "Resolver: " << rawValue(status.resolverStatus) << " (" << status.resolverDetail << ")\n"
        << "Port 80: " << rawValue(status.port80Status) << '\n'
        << "Port 443: " << rawValue(status.port443Status) << '\n'
        << "Port redirect: " << status.portBridgeDetail << '\n'
        << "Root CA: " << rawValue(status.caTrustStatus) << " (" << status.caDetail << ")\n";
}

} // namespace

std::optional<int> runBridgeSetupCommand(const std::vector<std::string>& arguments, std::ostream& out,
                                         std::ostream& err) {
    if (arguments.empty() || (arguments.front() != kSetup && arguments.front() != kTeardown)) {
        return std::nullopt;
    }
    const bool isSetup = arguments.front() == kSetup;
    const std::vector<std::string> options(arguments.begin() + 1, arguments.end());
    std::optional<SetupParts> parts = isSetup ? readSetupParts(options) : SetupParts{};
    if (!parts || (!isSetup && !options.empty())) {
        err << kUsage;
        return 2;
    }

    SiteRegistryStore store;
    const ZentoQuarnSettings settings = store.loadSettings();
    QuarnTLSManager tlsManager;
    SystemBridgeService bridge;
    try {
        std::string script;
        if (isSetup) {
            if (parts->caTrust) {
                // Trust needs a root to trust; making it is the user's own business.
                tlsManager.ensureRootCA();
            }
            script = bridge.generateSetupScript(settings, tlsManager, parts->resolver, parts->portRedirect,
                                                parts->caTrust);
        } else {
            script = bridge.generateUninstallScript(settings, tlsManager);
        }
        std::string output = bridge.executeGuidedPrivilegedScript(script);
        if (!output.empty()) {
            out << output << '\n';
        }
    } catch (const std::exception& error) {
        err << error.what() << '\n';
        return 1;
    }
    printStatus(bridge.inspectStatus(settings, tlsManager), out);
    return 0;
}

} // namespace zentoquarn
