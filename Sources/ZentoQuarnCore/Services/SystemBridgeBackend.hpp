#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentokit {
class ZentoProcessError;
}

namespace zentoquarn {

class QuarnTLSManager;
struct ZentoQuarnSettings;

// How a failed administrator run is reported: its trimmed error output, or
// "Administrator authorization cancelled." when it printed none.
zentokit::ZentoProcessError privilegedRunFailure(std::int32_t exitCode, std::string_view standardError);

// The first line of every file the bridge writes; its "Managed by ZentoQuarn"
// part is how the bridge knows its own files again.
inline constexpr std::string_view managedFileComment = "# Managed by ZentoQuarn (Kelvane)";

// `value` as one single-quoted shell word: nothing in it is interpreted by
// the shell (a quote inside is written '\'').
std::string shellQuoted(std::string_view value);
// The TLDs `ZentoQuarnSettings::sanitizeTLD` accepts, in their sanitized form,
// in order; the rejected ones are left out.
std::vector<std::string> sanitizedTLDs(const std::vector<std::string>& tlds);
// The TLDs an uninstall cleans: configured and stale, once each, ascending.
std::vector<std::string> uninstallTLDs(const std::vector<std::string>& configured,
                                       const std::vector<std::string>& stale);

// Where a system keeps its per-TLD resolver files: one file per TLD in one
// folder, named prefix + TLD + suffix.
struct ResolverFileLayout {
    std::filesystem::path directory;
    std::string fileNamePrefix;
    std::string fileNameSuffix;

    std::filesystem::path filePathFor(std::string_view tld) const;
    // The TLD part of a listed file name, as it stands (not sanitized); absent
    // for a name that is not shaped like a resolver file.
    std::optional<std::string> tldPart(std::string_view fileName) const;
};

// What answered a loopback probe on a port, in the words the status shows.
struct PortHolderReport {
    std::string description;
    // False when the system shows no listening socket on the port itself: the
    // connection was then taken by a redirect to another port.
    bool listenerOnPort = true;
};

// One step of the bridge that was asked for and not carried out, and why.
struct BridgeStepShortfall {
    // "resolver", "browser trust" and the like.
    std::string step;
    std::string reason;

    bool operator==(const BridgeStepShortfall&) const = default;
};

// A setup script that did every step it could but had to skip one ends with
// this status; each skipped step is a line "Skipped <step>: <reason>" on its
// standard error.
inline constexpr int skippedStepsExitStatus = 3;
inline constexpr std::string_view skippedStepPrefix = "Skipped ";
// The skipped steps named in such a script's error output, in order; a text
// without such a line is one shortfall of `fallbackStep` with the whole text.
std::vector<BridgeStepShortfall> skippedStepsFrom(std::string_view standardError, std::string_view fallbackStep);

// Tells the user, as it happens, that a step that can take a while begins:
// one line, such as "Updating the system certificate store
// (update-ca-certificates, this can take half a minute)...". Called on the
// thread that runs the step.
using BridgeProgress = std::function<void(std::string_view line)>;
// An administrator script announces such a step with a line of its standard
// output that begins with this; the rest of the line is the text. These lines
// are not part of the output a run returns.
inline constexpr std::string_view progressLinePrefix = "zentoquarn-progress: ";

// What the steps that run as the user (not as the administrator) did.
struct UserStepsOutcome {
    // One line per thing done, for the user to read.
    std::vector<std::string> done;
    std::vector<BridgeStepShortfall> notDone;
};

// Where the root is trusted beyond the system's store, as the inspection
// reports it: by the label of each place.
struct UserTrustFindings {
    // What the places are called as a group: "NSS".
    std::string storeName;
    std::vector<std::string> trusted;
    std::vector<std::string> untrusted;
    // Set when the places could not be read at all.
    std::optional<std::string> problem;
};

// The whole text of a file the bridge installed; absent when it cannot be
// read, which the inspection counts as "not installed".
std::optional<std::string> readBridgeFile(const std::filesystem::path& path);

// The words of the port texts when the holder cannot be named.
std::string unnamedPortHolder(std::uint16_t port);    // "another process on :<port>"
std::string unlistedPortListener(std::uint16_t port); // "port :<port> listener"

// Everything of the system bridge that differs between operating systems:
// where the pieces live, how they are recognised, and the nouns the status
// texts use for them. The status rules themselves are shared.
class SystemBridgeBackend {
public:
    virtual ~SystemBridgeBackend() = default;

    virtual const ResolverFileLayout& resolverLayout() const = 0;
    // Whether a resolver file's text sends the TLD's queries to the DNS
    // responder on `dnsPort` (substring tests, as the files are ours).
    virtual bool resolverTextPointsAtResponder(std::string_view text, std::string_view tld,
                                               std::uint16_t dnsPort) const = 0;
    // Whether the system sends the TLD's queries to the DNS responder on
    // `dnsPort`: by default, the TLD's resolver file says so.
    virtual bool routesTLDToResponder(std::string_view tld, std::uint16_t dnsPort) const;
    // Whether the installed redirect sends loopback 80 and 443 to these ports.
    virtual bool isPortRedirectInstalled(std::uint16_t httpPort, std::uint16_t httpsPort) const = 0;
    // Who holds a port that accepted a loopback connection.
    virtual PortHolderReport describePortHolder(std::uint16_t port) const = 0;
    // Whether the system trusts the product's root (a generated one).
    virtual bool isRootCATrusted(QuarnTLSManager& tlsManager, const std::filesystem::path& rootCertPEMPath) const = 0;

    // Trust beyond the system's store that programs of the user read
    // instead of it (browsers' own databases); absent where the system's
    // store reaches every program.
    virtual std::optional<UserTrustFindings> inspectUserTrust(const std::filesystem::path& /*rootCertPEMPath*/) const {
        return std::nullopt;
    }
    // The steps of setup and removal that run as the user after the
    // administrator script: adding the root to (or taking it from) those
    // places. Nothing to do by default.
    virtual UserStepsOutcome trustRootForUser(const std::filesystem::path& /*rootCertPEMPath*/,
                                              const BridgeProgress& /*progress*/ = {}) const {
        return {};
    }
    virtual UserStepsOutcome untrustRootForUser(const BridgeProgress& /*progress*/ = {}) const { return {}; }

    // "pfctl anchor" and the like.
    virtual std::string_view portRedirectName() const = 0;
    // Where trusted roots live, in full ("macOS Keychain") and short ("Keychain").
    virtual std::string_view trustStoreName() const = 0;
    virtual std::string_view shortTrustStoreName() const = 0;
    // What the user runs to install the bridge.
    virtual std::string_view setupInstruction() const = 0;
    // The same, as the status texts name it ("Guided Setup").
    virtual std::string_view setupName() const = 0;

    // The administrator script that installs the chosen parts. The TLDs of
    // the settings and `staleTLDs` have passed `sanitizeTLD`.
    virtual std::string setupScript(const ZentoQuarnSettings& settings, QuarnTLSManager& tlsManager,
                                    bool includeResolver, bool includePortRedirect, bool includeCATrust,
                                    const std::vector<std::string>& staleTLDs) const = 0;
    // The administrator script that removes every part for these TLDs.
    virtual std::string uninstallScript(const ZentoQuarnSettings& settings, QuarnTLSManager& tlsManager,
                                        const std::vector<std::string>& tlds) const = 0;
    // Runs a script with administrator rights after the system's prompt and
    // returns its trimmed standard output. Throws zentokit::ZentoProcessError
    // when it fails or the prompt is dismissed, std::system_error when the
    // runner cannot be started, std::filesystem::filesystem_error when the
    // script cannot be handed over. The script's progress lines reach
    // `progress` while it runs, where the system lets them through.
    virtual std::string executePrivilegedScript(const std::string& script,
                                                const BridgeProgress& progress = {}) const = 0;
    // The programs installed here that can ask for the administrator's
    // password (`executePrivilegedScript` picks one of them), by name; empty
    // where the system's own prompt is always there.
    virtual std::vector<std::string> installedAdministratorPrompts() const { return {}; }
};

} // namespace zentoquarn
