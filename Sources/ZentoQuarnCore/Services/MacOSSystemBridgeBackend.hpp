#pragma once

#include "ZentoQuarnCore/Services/SystemBridgeBackend.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentoquarn {

// The system bridge on macOS: resolver files in "/etc/resolver" named by
// their TLD ("nameserver 127.0.0.1" and "port <dns port>"), the pf anchor
// redirecting 80 and 443, trust in the System keychain, `lsof` for the
// process that holds a port, and `osascript` for the administrator prompt.
class MacOSSystemBridgeBackend final : public SystemBridgeBackend {
public:
    // Every place the backend looks at; tests point them into a temporary folder.
    struct Locations {
        std::filesystem::path resolverDirectory = "/etc/resolver";
        std::filesystem::path pfAnchorFile = "/etc/pf.anchors/com.kelvane.zentoquarn";
        std::filesystem::path lsofPath = "/usr/sbin/lsof";
        std::filesystem::path osascriptPath = "/usr/bin/osascript";
        // Where the script's private folder is made; the user's temp folder when absent.
        std::optional<std::filesystem::path> temporaryDirectory;
    };

    // A resolver file: the marker comment, "nameserver 127.0.0.1" and
    // "port <dnsPort>", without a final line feed.
    static std::string generateResolverContent(std::uint16_t dnsPort);
    // The pf anchor: a comment and the four rdr rules (IPv4 and IPv6, 80 and
    // 443), without a final line feed.
    static std::string generatePFAnchorRules(std::uint16_t httpPort, std::uint16_t httpsPort);

    MacOSSystemBridgeBackend();
    explicit MacOSSystemBridgeBackend(Locations locations);

    const ResolverFileLayout& resolverLayout() const override { return layout_; }
    bool resolverTextPointsAtResponder(std::string_view text, std::string_view tld,
                                       std::uint16_t dnsPort) const override;
    bool isPortRedirectInstalled(std::uint16_t httpPort, std::uint16_t httpsPort) const override;
    PortHolderReport describePortHolder(std::uint16_t port) const override;
    bool isRootCATrusted(QuarnTLSManager& tlsManager, const std::filesystem::path& rootCertPEMPath) const override;

    std::string_view portRedirectName() const override { return "pfctl anchor"; }
    std::string_view trustStoreName() const override { return "macOS Keychain"; }
    std::string_view shortTrustStoreName() const override { return "Keychain"; }
    std::string_view setupInstruction() const override { return "Guided Setup in ZentoQuarn -> System Bridge"; }
    std::string_view setupName() const override { return "Guided Setup"; }

    std::string setupScript(const ZentoQuarnSettings& settings, QuarnTLSManager& tlsManager, bool includeResolver,
                            bool includePortRedirect, bool includeCATrust,
                            const std::vector<std::string>& staleTLDs) const override;
    std::string uninstallScript(const ZentoQuarnSettings& settings, QuarnTLSManager& tlsManager,
                                const std::vector<std::string>& tlds) const override;
    // Writes the script into a folder made for it (0700) inside the temp
    // folder, runs it through `osascript` with administrator privileges and
    // removes the folder again.
    // osascript hands the output over only at the end: no progress lines.
    std::string executePrivilegedScript(const std::string& script, const BridgeProgress& progress = {}) const override;

private:
    Locations locations_;
    ResolverFileLayout layout_;
};

} // namespace zentoquarn
