#pragma once

#include "Platform/Bytes.hpp"
#include "ZentoQuarnCore/Models/SelfTestResult.hpp"
#include "ZentoQuarnCore/Models/SystemBridgeStatus.hpp"
#include "ZentoQuarnCore/Services/SystemBridgeBackend.hpp"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentoquarn {

struct ZentoQuarnSettings;
class QuarnTLSManager;

// The system bridge: resolver files, the loopback port redirect and root-CA
// trust. The unprivileged side reads what is installed and reports it,
// changing nothing; the privileged side writes one administrator script that
// installs or removes the pieces and runs it after the system's prompt. The
// system's own specifics sit in a backend picked for the running system; the
// rules that turn findings into a status are shared.
class SystemBridgeService {
public:
    static constexpr std::string_view pfAnchorName = "com.kelvane.zentoquarn";
    static constexpr std::string_view pfAnchorFilePath = "/etc/pf.anchors/com.kelvane.zentoquarn";
    static constexpr std::string_view resolverDirectory = "/etc/resolver";
    // Every resolver file the product writes carries this text.
    static constexpr std::string_view resolverMarker = "Managed by ZentoQuarn";
    // How long a probe of port 80 or 443 may wait for the connection.
    static constexpr int portProbeTimeoutMs = 120;

    // Whether a loopback port accepts connections; replaced only by tests,
    // which cannot own ports 80 and 443.
    using PortProbe = std::function<bool(std::uint16_t port)>;

    // The backend for the running system.
    SystemBridgeService();
    explicit SystemBridgeService(std::shared_ptr<const SystemBridgeBackend> backend, PortProbe probe = {});

    const SystemBridgeBackend& backend() const { return *backend_; }

    // Never fails: whatever cannot be read counts as not installed. Blocks for
    // up to two short port probes.
    SystemBridgeStatus inspectStatus(const ZentoQuarnSettings& settings, QuarnTLSManager& tlsManager) const;
    // Whether site URLs leave out the port, from the two port checks alone
    // (no resolver files, trust store or root CA are read).
    bool isPortBridgeActive(const ZentoQuarnSettings& settings) const;

    // TLDs that still have a product-written resolver file in `directory`
    // (one file per TLD, named by it; normally `resolverDirectory`) but are
    // no longer configured, in ascending order of file name; empty when the
    // folder cannot be listed.
    static std::vector<std::string> staleManagedResolverTLDs(const std::vector<std::string>& configuredTLDs,
                                                             const std::string& directory);
    static std::vector<std::string> staleManagedResolverTLDs(const std::vector<std::string>& configuredTLDs,
                                                             const ResolverFileLayout& layout);

    // The script that installs the chosen parts for the settings. Stale
    // resolver files are those of `staleResolverTLDs` when given (each passed
    // through `sanitizeTLD`, rejected ones left out), otherwise the ones found
    // in the resolver folder, looked for only when the resolver is included.
    std::string generateSetupScript(const ZentoQuarnSettings& settings, QuarnTLSManager& tlsManager,
                                    bool includeResolver, bool includePortRedirect, bool includeCATrust,
                                    const std::optional<std::vector<std::string>>& staleResolverTLDs =
                                        std::nullopt) const;
    // The script that removes the bridge: resolver files of the configured
    // and the stale TLDs, the port redirect and the root's trust.
    std::string generateUninstallScript(const ZentoQuarnSettings& settings, QuarnTLSManager& tlsManager,
                                        const std::optional<std::vector<std::string>>& staleResolverTLDs =
                                            std::nullopt) const;
    // Runs a generated script with administrator rights; blocks, without a
    // time-out, through the prompt and the script. Returns the script's
    // trimmed standard output; a dismissed prompt or a failing script throws
    // zentokit::ZentoProcessError (nonZeroExit) with the error text, or
    // "Administrator authorization cancelled." when there is none.
    // Steps of the script that can take a while are announced to `progress`
    // as they begin (see `progressLinePrefix`).
    std::string executeGuidedPrivilegedScript(const std::string& script, const BridgeProgress& progress = {}) const;

    // The steps that follow the administrator script and run as the user:
    // the root goes into (or out of) the places beyond the system's store
    // that the user's programs read, such as the browsers' databases.
    UserStepsOutcome trustRootForUser(QuarnTLSManager& tlsManager, const BridgeProgress& progress = {}) const;
    UserStepsOutcome untrustRootForUser(const BridgeProgress& progress = {}) const;

    // The last line of a setup script that carried out every step, and of a
    // removal script.
    static constexpr std::string_view setupSucceededText = "ZentoQuarn system bridge configured successfully.";
    static constexpr std::string_view removedText = "ZentoQuarn system bridge removed.";

    // What a failing administrator run reports when it says nothing itself.
    static constexpr std::string_view authorizationCancelledText = "Administrator authorization cancelled.";

    // ---- loopback self-test -------------------------------------------------
    // How long each probe waits for its one reply once the request is out: a
    // server that accepts and never answers must not hold the test forever.
    static constexpr double selfTestReceiveTimeoutSeconds = 3.0;

    // Proves from the outside that the servers answer on 127.0.0.1: a DNS query
    // for "zentoquarn.<primaryTLD>", then an HTTP request, then (when
    // `httpsPort` is present and not 0) an HTTPS request whose chain must
    // verify against the product root (which may be created for it) when a
    // `tlsManager` is given. Runs on the caller's executor, one probe after
    // the other, each on a strand of its own; never fails.
    asio::awaitable<SelfTestResult> runSelfTest(std::uint16_t dnsPort, std::uint16_t httpPort,
                                                std::optional<std::uint16_t> httpsPort, std::string primaryTLD,
                                                QuarnTLSManager* tlsManager) const;

private:
    struct ProbeOutcome {
        bool ok = false;
        std::optional<std::string> resolvedAddress;
        std::optional<int> statusCode;
        double latencyMs = 0;
        std::string detail;
    };
    static asio::awaitable<ProbeOutcome> probeDNSLoopback(std::string domain, std::uint16_t port);
    static asio::awaitable<ProbeOutcome> probeHTTPLoopback(std::string hostHeader, std::uint16_t port);
    static asio::awaitable<ProbeOutcome> probeHTTPSLoopback(std::string sniHost, std::uint16_t port,
                                                            std::optional<platform::Bytes> rootAnchorDER);

    struct ResolverFindings;
    struct PortFindings;
    struct TrustFindings;

    ResolverFindings inspectResolvers(const ZentoQuarnSettings& settings) const;
    PortFindings inspectPorts(const ZentoQuarnSettings& settings) const;
    TrustFindings inspectRootCA(QuarnTLSManager& tlsManager) const;
    std::optional<std::string> detectListeningProcess(std::uint16_t port, bool redirectInstalled) const;

    std::shared_ptr<const SystemBridgeBackend> backend_;
    PortProbe probe_;
};

} // namespace zentoquarn
