#include "ZentoQuarnCore/Services/SystemBridgeService.hpp"

#include "Platform/Text.hpp"
#include "Platform/OperatingSystem.hpp"
#include "ZentoQuarnCore/Engine/QuarnTLSManager.hpp"
#include "ZentoQuarnCore/Models/ZentoQuarnSettings.hpp"
#include "ZentoQuarnCore/Services/LinuxSystemBridgeBackend.hpp"
#include "ZentoQuarnCore/Services/LocalServicesOrchestrator.hpp"
#include "ZentoQuarnCore/Services/MacOSSystemBridgeBackend.hpp"

#include <algorithm>
#include <set>

namespace zentoquarn {

namespace {

constexpr std::uint16_t kRedirectedHTTPPort = 80;
constexpr std::uint16_t kRedirectedHTTPSPort = 443;
// Eight bytes of the fingerprint: "AA:BB:CC:DD:EE:FF:00:11".
constexpr std::size_t kShortFingerprintLength = 23;

std::shared_ptr<const SystemBridgeBackend> backendForRunningSystem() {
    if (platform::isRunningOnLinux()) {
        return std::make_shared<LinuxSystemBridgeBackend>();
    }
    return std::make_shared<MacOSSystemBridgeBackend>();
}

} // namespace

struct SystemBridgeService::ResolverFindings {
    BridgeComponentState status;
    std::string detail;
    std::vector<std::string> passing;
    std::vector<std::string> stale;
};

struct SystemBridgeService::PortFindings {
    BridgeComponentState port80;
    BridgeComponentState port443;
    std::string detail;
    std::optional<std::string> holder;
};

struct SystemBridgeService::TrustFindings {
    BridgeComponentState status;
    std::string detail;
};

SystemBridgeService::SystemBridgeService() : SystemBridgeService(backendForRunningSystem()) {}

SystemBridgeService::SystemBridgeService(std::shared_ptr<const SystemBridgeBackend> backend, PortProbe probe)
    : backend_(std::move(backend)), probe_(std::move(probe)) {
    if (!probe_) {
        probe_ = [](std::uint16_t port) {
            return LocalServicesOrchestrator::isLoopbackPortOpen(port, portProbeTimeoutMs);
        };
    }
}

std::vector<std::string> SystemBridgeService::staleManagedResolverTLDs(const std::vector<std::string>& configuredTLDs,
                                                                       const std::string& directory) {
    return staleManagedResolverTLDs(configuredTLDs, ResolverFileLayout{directory, "", ""});
}

std::vector<std::string> SystemBridgeService::staleManagedResolverTLDs(const std::vector<std::string>& configuredTLDs,
                                                                       const ResolverFileLayout& layout) {
    std::set<std::string> configured;
    for (const std::string& tld : configuredTLDs) {
        if (auto clean = ZentoQuarnSettings::sanitizeTLD(tld)) {
            configured.insert(*clean);
        }
    }

    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(layout.directory, error)) {
        names.push_back(entry.path().filename().string());
    }
    if (error) {
        return {};
    }
    std::sort(names.begin(), names.end());

    std::vector<std::string> stale;
    for (const std::string& name : names) {
        auto part = layout.tldPart(name);
        auto tld = part ? ZentoQuarnSettings::sanitizeTLD(*part) : std::nullopt;
        if (!tld || configured.contains(*tld)) {
            continue;
        }
        // The file is read under its listed name; only the report is sanitized.
        auto text = readBridgeFile(layout.directory / name);
        if (text && text->find(resolverMarker) != std::string::npos) {
            stale.push_back(*tld);
        }
    }
    return stale;
}

SystemBridgeService::ResolverFindings SystemBridgeService::inspectResolvers(const ZentoQuarnSettings& settings) const {
    const ResolverFileLayout& layout = backend_->resolverLayout();
    const std::vector<std::string> configured = settings.allConfiguredTLDs();

    ResolverFindings findings;
    std::vector<std::string> missing;
    for (const std::string& tld : configured) {
        if (backend_->routesTLDToResponder(tld, settings.dnsPort)) {
            findings.passing.push_back(tld);
        } else {
            missing.push_back(tld);
        }
    }
    findings.stale = staleManagedResolverTLDs(configured, layout);

    const std::string passingList = "*." + platform::joined(findings.passing, ", *.");
    if (missing.empty() && findings.stale.empty()) {
        findings.status = BridgeComponentState::active;
        findings.detail = "Active for " + passingList + " -> 127.0.0.1:" + std::to_string(settings.dnsPort);
    } else if (missing.empty()) {
        findings.status = BridgeComponentState::active;
        findings.detail =
            "Active (" + passingList + ") \u00b7 stale resolvers to clean: ." + platform::joined(findings.stale, ", .");
    } else if (!findings.passing.empty()) {
        findings.status = BridgeComponentState::notConfigured;
        findings.detail = "Partially configured (" + passingList + "); missing: *." + platform::joined(missing, ", *.");
    } else {
        findings.status = BridgeComponentState::notConfigured;
        findings.detail = layout.filePathFor(settings.primaryTLD).string() + " not configured yet.";
    }
    return findings;
}

std::optional<std::string> SystemBridgeService::detectListeningProcess(std::uint16_t port,
                                                                       bool redirectInstalled) const {
    if (!probe_(port)) {
        return std::nullopt;
    }
    PortHolderReport report = backend_->describePortHolder(port);
    // With the redirect in place a connection to the port lands on our own
    // server; only a socket on the port itself is somebody else's.
    if (redirectInstalled && !report.listenerOnPort) {
        return std::nullopt;
    }
    return report.description;
}

SystemBridgeService::PortFindings SystemBridgeService::inspectPorts(const ZentoQuarnSettings& settings) const {
    const std::string httpPort = std::to_string(settings.httpPort);
    const std::string httpsPort = std::to_string(settings.httpsPort);
    const bool redirectActive = backend_->isPortRedirectInstalled(settings.httpPort, settings.httpsPort);
    auto holder80 = detectListeningProcess(kRedirectedHTTPPort, redirectActive);
    auto holder443 = detectListeningProcess(kRedirectedHTTPSPort, redirectActive);
    auto holder = holder80 ? holder80 : holder443;

    PortFindings findings;
    if (holder) {
        auto stateOf = [&](const std::optional<std::string>& portHolder) {
            if (portHolder) {
                return BridgeComponentState::conflict;
            }
            return redirectActive ? BridgeComponentState::active : BridgeComponentState::notConfigured;
        };
        findings.port80 = stateOf(holder80);
        findings.port443 = stateOf(holder443);
        findings.detail =
            "Port occupied by " + *holder + ". Stop it or use :" + httpPort + "/:" + httpsPort + " directly.";
        findings.holder = holder;
    } else if (redirectActive) {
        findings.port80 = findings.port443 = BridgeComponentState::active;
        findings.detail =
            std::string(backend_->portRedirectName()) + " active: 80 -> :" + httpPort + ", 443 -> :" + httpsPort;
    } else {
        findings.port80 = findings.port443 = BridgeComponentState::notConfigured;
        findings.detail =
            "Direct ports :" + httpPort + " / :" + httpsPort + " active (run " +
                           std::string(backend_->setupName()) + " for clean :80/:443 URLs).";
    }
    return findings;
}

namespace {

// "NSS: trusted in ~/.pki/nssdb; not in Firefox profile x" and the like.
std::string describeUserTrust(const UserTrustFindings& findings) {
    std::string text = findings.storeName + ": ";
    if (findings.problem) return text + *findings.problem;
    if (!findings.trusted.empty()) text += "trusted in " + platform::joined(findings.trusted, ", ");
    if (!findings.trusted.empty() && !findings.untrusted.empty()) text += "; ";
    if (!findings.untrusted.empty()) text += "not in " + platform::joined(findings.untrusted, ", ");
    return text;
}

} // namespace

SystemBridgeService::TrustFindings SystemBridgeService::inspectRootCA(QuarnTLSManager& tlsManager) const {
    QuarnCAStatus ca = tlsManager.currentStatus();
    if (!ca.isGenerated) {
        return {BridgeComponentState::notConfigured, "ZentoQuarn Local Root CA has not been generated yet."};
    }
    TrustFindings findings;
    if (backend_->isRootCATrusted(tlsManager, ca.rootCertPEMPath)) {
        std::string fingerprint =
            ca.fingerprintSHA256 ? ca.fingerprintSHA256->substr(0, kShortFingerprintLength) : "SHA-256";
        findings = {BridgeComponentState::active,
                    "Trusted in " + std::string(backend_->trustStoreName()) + " (" + fingerprint + ")"};
    } else {
        findings = {BridgeComponentState::notConfigured,
                    "Root CA generated at " + ca.rootCertDERPath.filename().string() + ", not trusted in " +
                        std::string(backend_->shortTrustStoreName()) + " yet."};
    }
    // Browsers that read their own databases trust only what is there too.
    if (auto user = backend_->inspectUserTrust(ca.rootCertPEMPath)) {
        findings.detail += " \u00b7 " + describeUserTrust(*user);
        if (user->problem || !user->untrusted.empty()) findings.status = BridgeComponentState::notConfigured;
    }
    return findings;
}

std::string SystemBridgeService::generateSetupScript(const ZentoQuarnSettings& settings, QuarnTLSManager& tlsManager,
                                                     bool includeResolver, bool includePortRedirect,
                                                     bool includeCATrust,
                                                     const std::optional<std::vector<std::string>>& staleResolverTLDs)
    const {
    std::vector<std::string> stale;
    if (staleResolverTLDs) {
        stale = sanitizedTLDs(*staleResolverTLDs);
    } else if (includeResolver) {
        stale = staleManagedResolverTLDs(settings.allConfiguredTLDs(), backend_->resolverLayout());
    }
    return backend_->setupScript(settings, tlsManager, includeResolver, includePortRedirect, includeCATrust, stale);
}

std::string
SystemBridgeService::generateUninstallScript(const ZentoQuarnSettings& settings, QuarnTLSManager& tlsManager,
                                             const std::optional<std::vector<std::string>>& staleResolverTLDs) const {
    const std::vector<std::string> configured = settings.allConfiguredTLDs();
    std::vector<std::string> stale = staleResolverTLDs
                                         ? sanitizedTLDs(*staleResolverTLDs)
                                         : staleManagedResolverTLDs(configured, backend_->resolverLayout());
    return backend_->uninstallScript(settings, tlsManager, uninstallTLDs(configured, stale));
}

std::string SystemBridgeService::executeGuidedPrivilegedScript(const std::string& script,
                                                               const BridgeProgress& progress) const {
    return backend_->executePrivilegedScript(script, progress);
}

UserStepsOutcome SystemBridgeService::trustRootForUser(QuarnTLSManager& tlsManager,
                                                      const BridgeProgress& progress) const {
    return backend_->trustRootForUser(tlsManager.rootCertPEMURL(), progress);
}

UserStepsOutcome SystemBridgeService::untrustRootForUser(const BridgeProgress& progress) const {
    return backend_->untrustRootForUser(progress);
}

SystemBridgeStatus SystemBridgeService::inspectStatus(const ZentoQuarnSettings& settings,
                                                      QuarnTLSManager& tlsManager) const {
    ResolverFindings resolvers = inspectResolvers(settings);
    PortFindings ports = inspectPorts(settings);
    TrustFindings trust = inspectRootCA(tlsManager);
    return SystemBridgeStatus{resolvers.status,
                              resolvers.detail,
                              std::move(resolvers.passing),
                              std::move(resolvers.stale),
                              ports.port80,
                              ports.port443,
                              ports.detail,
                              ports.holder,
                              trust.status,
                              trust.detail};
}

bool SystemBridgeService::isPortBridgeActive(const ZentoQuarnSettings& settings) const {
    const PortFindings ports = inspectPorts(settings);
    return SystemBridgeStatus::isPortBridgeActive(ports.port80, ports.port443);
}

} // namespace zentoquarn
