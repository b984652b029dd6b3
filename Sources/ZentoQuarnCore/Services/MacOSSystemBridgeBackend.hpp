#pragma once

#include "ZentoQuarnCore/Services/SystemBridgeBackend.hpp"

namespace zentoquarn {

// The system bridge on macOS: resolver files in "/etc/resolver" named by
// their TLD ("nameserver 127.0.0.1" and "port <dns port>"), the pf anchor
// redirecting 80 and 443, trust in the System keychain, and `lsof` for the
// process that holds a port.
class MacOSSystemBridgeBackend final : public SystemBridgeBackend {
public:
    // Every place the backend looks at; tests point them into a temporary folder.
    struct Locations {
        std::filesystem::path resolverDirectory = "/etc/resolver";
        std::filesystem::path pfAnchorFile = "/etc/pf.anchors/com.kelvane.zentoquarn";
        std::filesystem::path lsofPath = "/usr/sbin/lsof";
    };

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

private:
    Locations locations_;
    ResolverFileLayout layout_;
};

} // namespace zentoquarn
