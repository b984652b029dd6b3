#include "ZentoQuarnCore/Services/LinuxSystemBridgeBackend.hpp"

#include "Platform/PortListener.hpp"
#include "Platform/X509Certificate.hpp"
#include "ZentoQuarnCore/Engine/QuarnTLSManager.hpp"

namespace zentoquarn {

LinuxSystemBridgeBackend::LinuxSystemBridgeBackend() : LinuxSystemBridgeBackend(Locations{}) {}

LinuxSystemBridgeBackend::LinuxSystemBridgeBackend(Locations locations)
    : locations_(std::move(locations)), layout_{locations_.resolverDirectory, std::string(resolverFilePrefix),
                                                std::string(resolverFileSuffix)} {}

std::string LinuxSystemBridgeBackend::resolverDNSLine(std::uint16_t dnsPort) {
    return "DNS=127.0.0.1:" + std::to_string(dnsPort);
}

std::string LinuxSystemBridgeBackend::resolverDomainsLine(std::string_view tld) {
    return "Domains=~" + std::string(tld);
}

std::vector<std::string> LinuxSystemBridgeBackend::portRedirectRules(std::uint16_t httpPort, std::uint16_t httpsPort) {
    std::vector<std::string> rules;
    for (auto [from, to] : {std::pair{80, httpPort}, {443, httpsPort}}) {
        std::string tail = " tcp dport " + std::to_string(from) + " redirect to :" + std::to_string(to);
        rules.push_back("ip daddr 127.0.0.1" + tail);
        rules.push_back("ip6 daddr ::1" + tail);
    }
    return rules;
}

bool LinuxSystemBridgeBackend::resolverTextPointsAtResponder(std::string_view text, std::string_view tld,
                                                             std::uint16_t dnsPort) const {
    return text.find(resolverDNSLine(dnsPort)) != std::string_view::npos &&
           text.find(resolverDomainsLine(tld)) != std::string_view::npos;
}

bool LinuxSystemBridgeBackend::isPortRedirectInstalled(std::uint16_t httpPort, std::uint16_t httpsPort) const {
    auto text = readBridgeFile(locations_.portRedirectFile);
    if (!text || text->find(portRedirectTable) == std::string::npos ||
        text->find(portRedirectHook) == std::string::npos) {
        return false;
    }
    for (const std::string& rule : portRedirectRules(httpPort, httpsPort)) {
        if (text->find(rule) == std::string::npos) {
            return false;
        }
    }
    return true;
}

PortHolderReport LinuxSystemBridgeBackend::describePortHolder(std::uint16_t port) const {
    platform::PortListener listener = platform::findPortListener(port, locations_.procRoot);
    switch (listener.visibility) {
    case platform::PortListener::Visibility::owner:
        return {listener.commandName, true};
    case platform::PortListener::Visibility::none:
        return {unlistedPortListener(port), false};
    case platform::PortListener::Visibility::ownerHidden:
    case platform::PortListener::Visibility::unknown:
        break;
    }
    return {unnamedPortHolder(port), true};
}

bool LinuxSystemBridgeBackend::isRootCATrusted(QuarnTLSManager& tlsManager,
                                               const std::filesystem::path& rootCertPEMPath) const {
    // Both halves matter: the anchor file does nothing until the store has been
    // rebuilt, and a store that trusts the root without our file would lose it
    // on the next rebuild.
    auto anchor = platform::X509Certificate::fromPEMFile(locations_.trustedRootFile);
    auto root = platform::X509Certificate::fromPEMFile(rootCertPEMPath);
    return anchor && root && *anchor == *root && tlsManager.isRootCATrustedInKeychain();
}

} // namespace zentoquarn
