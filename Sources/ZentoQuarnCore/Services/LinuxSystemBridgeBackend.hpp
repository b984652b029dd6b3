#pragma once

#include "ZentoQuarnCore/Services/SystemBridgeBackend.hpp"

#include <vector>

namespace zentoquarn {

// The system bridge on a Linux desktop:
// - resolver: one systemd-resolved drop-in per TLD,
//   "<resolverDirectory>/zentoquarn-<tld>.conf", carrying the marker
//   "Managed by ZentoQuarn", "DNS=127.0.0.1:<dns port>" and "Domains=~<tld>";
// - port redirect: the nftables file `portRedirectFile` with the table
//   "inet zentoquarn", an output-hook nat chain and `portRedirectRules`;
// - root-CA trust: `trustedRootFile` holding our root, and the root verifying
//   against the system's trust store (`update-ca-certificates` has run; the
//   store is OpenSSL's default, so SSL_CERT_FILE and SSL_CERT_DIR move it);
// - port holders: the kernel's socket tables and the processes' descriptors.
class LinuxSystemBridgeBackend final : public SystemBridgeBackend {
public:
    // Every place the backend looks at; tests point them into a temporary folder.
    struct Locations {
        std::filesystem::path resolverDirectory = "/etc/systemd/resolved.conf.d";
        std::filesystem::path portRedirectFile = "/etc/zentoquarn/port-redirect.nft";
        std::filesystem::path trustedRootFile = "/usr/local/share/ca-certificates/zentoquarn-local-root-ca.crt";
        std::filesystem::path procRoot = "/proc";
    };

    static constexpr std::string_view resolverFilePrefix = "zentoquarn-";
    static constexpr std::string_view resolverFileSuffix = ".conf";
    static constexpr std::string_view portRedirectTable = "table inet zentoquarn";
    static constexpr std::string_view portRedirectHook = "hook output";

    LinuxSystemBridgeBackend();
    explicit LinuxSystemBridgeBackend(Locations locations);

    // The lines a drop-in carries to send a TLD to the responder.
    static std::string resolverDNSLine(std::uint16_t dnsPort);
    static std::string resolverDomainsLine(std::string_view tld);
    // The four redirect rules: 80 and 443 on 127.0.0.1 and ::1.
    static std::vector<std::string> portRedirectRules(std::uint16_t httpPort, std::uint16_t httpsPort);

    const ResolverFileLayout& resolverLayout() const override { return layout_; }
    bool resolverTextPointsAtResponder(std::string_view text, std::string_view tld,
                                       std::uint16_t dnsPort) const override;
    bool isPortRedirectInstalled(std::uint16_t httpPort, std::uint16_t httpsPort) const override;
    PortHolderReport describePortHolder(std::uint16_t port) const override;
    bool isRootCATrusted(QuarnTLSManager& tlsManager, const std::filesystem::path& rootCertPEMPath) const override;

    std::string_view portRedirectName() const override { return "nftables redirect"; }
    std::string_view trustStoreName() const override { return "system CA store"; }
    std::string_view shortTrustStoreName() const override { return "system CA store"; }
    std::string_view setupInstruction() const override { return "`zentoquarn-host setup`"; }

private:
    Locations locations_;
    ResolverFileLayout layout_;
};

} // namespace zentoquarn
