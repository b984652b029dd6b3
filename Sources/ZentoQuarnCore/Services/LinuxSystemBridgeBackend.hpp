#pragma once

#include "Platform/NSSTrustStore.hpp"
#include "Platform/OperatingSystem.hpp"
#include "Platform/Paths.hpp"
#include "ZentoQuarnCore/Services/SystemBridgeBackend.hpp"

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace zentoquarn {

// Where an installed program is, looked for in PATH's folders first and then
// in the standard ones; absent when it is not installed.
std::optional<std::filesystem::path> findInstalledProgram(std::string_view name);

// The system bridge on a Linux desktop:
// - resolver: where systemd-resolved runs, one drop-in per TLD,
//   "<resolverDirectory>/zentoquarn-<tld>.conf", carrying the marker
//   "Managed by ZentoQuarn", "DNS=127.0.0.1:<dns port>" and "Domains=~<tld>";
//   else, where NetworkManager writes /etc/resolv.conf, its dnsmasq mode
//   ("<networkManagerDirectory>/conf.d/zentoquarn.conf") with one
//   "server=/<tld>/127.0.0.1#<dns port>" line per TLD in
//   "<networkManagerDirectory>/dnsmasq.d/zentoquarn.conf"; else the step is
//   skipped, saying what to install, and the script ends with
//   `skippedStepsExitStatus` once the other steps are done;
// - port redirect: the nftables file `portRedirectFile` with the table
//   "inet zentoquarn", an output-hook nat chain and `portRedirectRules`;
// - root-CA trust: `trustedRootFile` holding our root, and the root verifying
//   against the system's trust store (`update-ca-certificates` has run; the
//   store is OpenSSL's default, so SSL_CERT_FILE and SSL_CERT_DIR move it),
//   and, as the user after the administrator script, the browsers' NSS
//   databases under the user's home (`platform::NSSTrustStore`);
// - port holders: the kernel's socket tables and the processes' descriptors;
// - the administrator prompt: the script goes on standard input to
//   `pkexec /bin/bash -s` in a graphical session, `sudo /bin/bash -s`
//   otherwise, or straight to `/bin/bash -s` for the administrator.
class LinuxSystemBridgeBackend final : public SystemBridgeBackend {
public:
    // Every place the backend looks at; tests point them into a temporary folder.
    struct Locations {
        std::filesystem::path resolverDirectory = "/etc/systemd/resolved.conf.d";
        std::filesystem::path portRedirectFile = "/etc/zentoquarn/port-redirect.nft";
        std::filesystem::path trustedRootFile = "/usr/local/share/ca-certificates/zentoquarn-local-root-ca.crt";
        // Where update-ca-certificates links the trusted roots, and the Java
        // keystore (ca-certificates-java) that its hook keeps.
        std::filesystem::path systemCertificateLinks = "/etc/ssl/certs";
        std::filesystem::path javaKeystore = "/etc/ssl/certs/java/cacerts";
        std::filesystem::path procRoot = "/proc";
        // Where the unit that loads the redirect at boot is installed.
        std::filesystem::path systemdUnitDirectory = "/etc/systemd/system";
        // NetworkManager's configuration, and the file that shows who
        // manages the resolver.
        std::filesystem::path networkManagerDirectory = "/etc/NetworkManager";
        std::filesystem::path resolvConf = "/etc/resolv.conf";
        // The home whose browsers' databases get the root, its XDG
        // configuration folder (Firefox's newer profile location), and the tool.
        std::filesystem::path userHome = platform::Paths::home();
        std::filesystem::path userConfigHome = platform::Paths::config();
        std::filesystem::path certutil = platform::NSSTrustStore::defaultCertutil;
        // Whether the program already holds the administrator's rights, so
        // that no prompt is needed; tests that run as root ask for one anyway.
        std::function<bool()> runsAsAdministrator = platform::isRunningAsAdministrator;
        // Finds the programs that ask for the administrator's password
        // (`sudoName`, `pkexecName`); tests choose what it finds.
        std::function<std::optional<std::filesystem::path>(std::string_view name)> findPrompt =
            findInstalledProgram;
    };

    static constexpr std::string_view sudoName = "sudo";
    static constexpr std::string_view pkexecName = "pkexec";

    // The file setup leaves in a resolver folder it had to make, so that
    // teardown removes the folder too (and no folder that was there before).
    static constexpr std::string_view madeFolderMark = ".made-by-zentoquarn";
    static constexpr std::string_view resolverFilePrefix = "zentoquarn-";
    static constexpr std::string_view resolverFileSuffix = ".conf";
    static constexpr std::string_view portRedirectTable = "table inet zentoquarn";
    static constexpr std::string_view portRedirectHook = "hook output";
    static constexpr std::string_view portRedirectUnit = "zentoquarn-port-redirect.service";
    static constexpr std::string_view resolvedUnit = "systemd-resolved.service";
    static constexpr std::string_view networkManagerUnit = "NetworkManager.service";
    // The name of both NetworkManager files, in conf.d and dnsmasq.d.
    static constexpr std::string_view networkManagerFileName = "zentoquarn.conf";
    // The nickname of the root in the NSS databases.
    static constexpr std::string_view nssNickname = "ZentoQuarn Local Root CA";
    // What pkexec exits with when its prompt is dismissed.
    static constexpr int pkexecDismissedStatus = 126;

    LinuxSystemBridgeBackend();
    explicit LinuxSystemBridgeBackend(Locations locations);

    // The lines a drop-in carries to send a TLD to the responder.
    static std::string resolverDNSLine(std::uint16_t dnsPort);
    static std::string resolverDomainsLine(std::string_view tld);
    // The four redirect rules: 80 and 443 on 127.0.0.1 and ::1.
    static std::vector<std::string> portRedirectRules(std::uint16_t httpPort, std::uint16_t httpsPort);

    // A drop-in that routes one TLD to the responder, without a final line feed.
    static std::string generateResolverDropIn(std::string_view tld, std::uint16_t dnsPort);
    // The dnsmasq line that sends one TLD to the responder.
    static std::string dnsmasqServerLine(std::string_view tld, std::uint16_t dnsPort);
    // NetworkManager's drop-in that switches on its dnsmasq mode, and the
    // dnsmasq file with one server line per TLD; without a final line feed.
    static std::string generateNetworkManagerDropIn();
    static std::string generateDnsmasqServers(const std::vector<std::string>& tlds, std::uint16_t dnsPort);
    std::filesystem::path networkManagerDropInFile() const;
    std::filesystem::path dnsmasqServersFile() const;
    // The nftables file: replaces the product's table as a whole when loaded
    // again; without a final line feed.
    static std::string generatePortRedirectRuleset(std::uint16_t httpPort, std::uint16_t httpsPort);
    // The unit that loads the redirect file at boot and removes the table on
    // stop, without a final line feed.
    std::string generatePortRedirectUnit() const;

    const Locations& locations() const { return locations_; }

    const ResolverFileLayout& resolverLayout() const override { return layout_; }
    bool resolverTextPointsAtResponder(std::string_view text, std::string_view tld,
                                       std::uint16_t dnsPort) const override;
    bool routesTLDToResponder(std::string_view tld, std::uint16_t dnsPort) const override;
    bool isPortRedirectInstalled(std::uint16_t httpPort, std::uint16_t httpsPort) const override;
    PortHolderReport describePortHolder(std::uint16_t port) const override;
    bool isRootCATrusted(QuarnTLSManager& tlsManager, const std::filesystem::path& rootCertPEMPath) const override;
    std::optional<UserTrustFindings> inspectUserTrust(const std::filesystem::path& rootCertPEMPath) const override;
    UserStepsOutcome trustRootForUser(const std::filesystem::path& rootCertPEMPath,
                                      const BridgeProgress& progress = {}) const override;
    UserStepsOutcome untrustRootForUser(const BridgeProgress& progress = {}) const override;

    std::string_view portRedirectName() const override { return "nftables redirect"; }
    std::string_view trustStoreName() const override { return "system CA store"; }
    std::string_view shortTrustStoreName() const override { return "system CA store"; }
    std::string_view setupInstruction() const override { return "`zentoquarn-host setup`"; }
    std::string_view setupName() const override { return "`zentoquarn-host setup`"; }

    std::string setupScript(const ZentoQuarnSettings& settings, QuarnTLSManager& tlsManager, bool includeResolver,
                            bool includePortRedirect, bool includeCATrust,
                            const std::vector<std::string>& staleTLDs) const override;
    std::string uninstallScript(const ZentoQuarnSettings& settings, QuarnTLSManager& tlsManager,
                                const std::vector<std::string>& tlds) const override;
    // Hands the script over on standard input, never through a file; its
    // progress lines reach `progress` as they are printed.
    std::string executePrivilegedScript(const std::string& script, const BridgeProgress& progress = {}) const override;
    std::vector<std::string> installedAdministratorPrompts() const override;

private:
    // Why the steps as the user cannot run (a run through sudo would change
    // root's databases, not the user's); absent when they can.
    std::optional<std::string> userStepsBlocked() const;
    // The name of the root's link in the system store.
    std::string systemStoreAlias() const;
    // The removal's lines that take the root out of the system store and
    // every store built from it.
    void appendRootRemoval(std::vector<std::string>& lines) const;

    Locations locations_;
    ResolverFileLayout layout_;
};

} // namespace zentoquarn
