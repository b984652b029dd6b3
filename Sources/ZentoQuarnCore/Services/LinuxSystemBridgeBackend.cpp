#include "ZentoQuarnCore/Services/LinuxSystemBridgeBackend.hpp"

#include "Platform/Bundle.hpp"
#include "Platform/PortListener.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "Platform/X509Certificate.hpp"
#include "ZentoKit/Utilities/ZentoBinaryLocator.hpp"
#include "ZentoKit/Utilities/ZentoProcessError.hpp"
#include "ZentoKit/Utilities/ZentoProcessRunner.hpp"
#include "ZentoQuarnCore/Engine/QuarnTLSManager.hpp"
#include "ZentoQuarnCore/Models/ZentoQuarnSettings.hpp"
#include "ZentoQuarnCore/Services/SystemBridgeService.hpp"

#include <algorithm>
#include <cstdlib>

namespace zentoquarn {

namespace {

constexpr std::string_view kShell = "/bin/bash";
constexpr std::string_view kNft = "/usr/sbin/nft";
constexpr std::string_view kResolverStep = "resolver";
constexpr std::string_view kBrowserTrustStep = "browser trust";
constexpr std::string_view kNoResolverManager =
    "neither systemd-resolved nor NetworkManager manages the system resolver, so nothing would ask the DNS "
    "responder. Install systemd-resolved (sudo apt-get install systemd-resolved), then run "
    "zentoquarn-host setup --resolver again.";
constexpr std::string_view kNoDnsmasq =
    "NetworkManager manages the system resolver, and its dnsmasq mode needs dnsmasq. Install it "
    "(sudo apt-get install dnsmasq-base), then run zentoquarn-host setup --resolver again.";
constexpr std::string_view kNoCertutil =
    "certutil is missing. Install it (sudo apt-get install libnss3-tools), then run "
    "zentoquarn-host setup --trust-ca again.";
constexpr std::string_view kThroughSudo =
    "zentoquarn-host setup ran through sudo, which would change root's browser databases. Run it as yourself "
    "(it asks for the administrator password itself).";

// A path as one argument of a unit's command line: double-quoted, with
// backslashes and quotes escaped and "%" doubled (it starts a specifier).
std::string unitQuoted(const std::filesystem::path& path) {
    std::string word = "\"";
    for (char c : path.string()) {
        if (c == '\\' || c == '"') {
            word += '\\';
        } else if (c == '%') {
            word += '%';
        }
        word += c;
    }
    return word + "\"";
}

// A here-document writing `content` (which has no line "EOF") to `file`.
void appendFileWrite(std::vector<std::string>& lines, const std::filesystem::path& file, const std::string& content,
                     std::string_view indent = "") {
    lines.push_back(std::string(indent) + "cat > " + shellQuoted(file.string()) + " << 'EOF'");
    lines.push_back(content);
    lines.push_back("EOF");
}

// Announces a step that can take a while, as it begins (the user would
// otherwise watch half a minute of silence).
void appendProgress(std::vector<std::string>& lines, std::string_view text, std::string_view indent = "") {
    lines.push_back(std::string(indent) + "echo " + shellQuoted(std::string(progressLinePrefix) + std::string(text)));
}

// Notes a step the script skips: its line on standard error, and the mark
// that makes the script end with `skippedStepsExitStatus`.
void appendSkippedStep(std::vector<std::string>& lines, std::string_view step, std::string_view reason,
                       std::string_view indent) {
    const std::string notice = std::string(skippedStepPrefix) + std::string(step) + ": " + std::string(reason);
    lines.push_back(std::string(indent) + "echo " + shellQuoted(notice) + " >&2");
    lines.push_back(std::string(indent) + "skipped=1");
}

// The folders of PATH, searched before the standard ones, so that the prompt
// the user's own shell would run is the one used.
std::vector<std::string> searchPathFolders() {
    std::vector<std::string> folders;
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "";
    while (!rest.empty()) {
        auto colon = rest.find(':');
        std::string_view folder = rest.substr(0, colon);
        if (!folder.empty()) {
            folders.emplace_back(folder);
        }
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return folders;
}

} // namespace

std::optional<std::filesystem::path> findInstalledProgram(std::string_view name) {
    return zentokit::ZentoBinaryLocator::locate(name, platform::Bundle::main(), searchPathFolders());
}

namespace {

struct PrivilegedShell {
    std::filesystem::path executable;
    std::vector<std::string> arguments;
    bool throughPkexec = false;
};

PrivilegedShell privilegedShell(const LinuxSystemBridgeBackend::Locations& locations) {
    if (locations.runsAsAdministrator && locations.runsAsAdministrator()) {
        return {std::filesystem::path(kShell), {"-s"}, false};
    }
    const std::vector<std::string> shellArguments{std::string(kShell), "-s"};
    const std::string_view elevator = platform::hasGraphicalSession() ? LinuxSystemBridgeBackend::pkexecName
                                                                      : LinuxSystemBridgeBackend::sudoName;
    auto found = locations.findPrompt ? locations.findPrompt(elevator) : std::nullopt;
    if (!found) {
        throw zentokit::ZentoProcessError::binaryNotFound(std::string(elevator));
    }
    return {*found, shellArguments, elevator == LinuxSystemBridgeBackend::pkexecName};
}

// The resolver files a removal for `tld` covers, by the names they are found
// under: the file setup writes, and every listed file whose TLD part
// sanitizes to `tld` (a "zentoquarn-Old.conf" is reported as the stale TLD
// "old", and only its own name removes it on a case-sensitive file system).
std::vector<std::filesystem::path> resolverFilesFor(const ResolverFileLayout& layout, const std::string& tld) {
    std::vector<std::filesystem::path> files{layout.filePathFor(tld)};
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(layout.directory, error), end; !error && it != end;
         it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const auto part = layout.tldPart(name);
        const auto listed = layout.directory / name;
        if (part && ZentoQuarnSettings::sanitizeTLD(*part) == tld && listed != files.front()) {
            files.push_back(listed);
        }
    }
    return files;
}

// The resolver files a setup removes, each only where it carries the marker:
// those of the stale TLDs, and those whose name spells a configured TLD in
// other letters (an older run's "zentoquarn-Test.conf" beside
// "zentoquarn-test.conf" would keep routing the TLD to its old port). Only
// the exact file of a configured TLD stays, rewritten.
std::vector<std::filesystem::path> resolverFilesSetupRemoves(const ResolverFileLayout& layout,
                                                             const std::vector<std::string>& configured,
                                                             const std::vector<std::string>& stale) {
    std::vector<std::filesystem::path> kept;
    for (const std::string& tld : configured) kept.push_back(layout.filePathFor(tld));
    std::vector<std::filesystem::path> removed;
    for (const auto* tlds : {&stale, &configured}) {
        for (const std::string& tld : *tlds) {
            for (auto& path : resolverFilesFor(layout, tld)) {
                if (std::find(kept.begin(), kept.end(), path) == kept.end() &&
                    std::find(removed.begin(), removed.end(), path) == removed.end()) {
                    removed.push_back(std::move(path));
                }
            }
        }
    }
    return removed;
}

} // namespace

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

std::string LinuxSystemBridgeBackend::generateResolverDropIn(std::string_view tld, std::uint16_t dnsPort) {
    return platform::joined(
        {std::string(managedFileComment), "[Resolve]", resolverDNSLine(dnsPort), resolverDomainsLine(tld)}, "\n");
}

std::string LinuxSystemBridgeBackend::dnsmasqServerLine(std::string_view tld, std::uint16_t dnsPort) {
    return "server=/" + std::string(tld) + "/127.0.0.1#" + std::to_string(dnsPort);
}

std::string LinuxSystemBridgeBackend::generateNetworkManagerDropIn() {
    return platform::joined({managedFileComment, std::string_view("[main]"), std::string_view("dns=dnsmasq")}, "\n");
}

std::string LinuxSystemBridgeBackend::generateDnsmasqServers(const std::vector<std::string>& tlds,
                                                             std::uint16_t dnsPort) {
    std::vector<std::string> lines{std::string(managedFileComment)};
    for (const std::string& tld : tlds) lines.push_back(dnsmasqServerLine(tld, dnsPort));
    return platform::joined(lines, "\n");
}

std::filesystem::path LinuxSystemBridgeBackend::networkManagerDropInFile() const {
    return locations_.networkManagerDirectory / "conf.d" / networkManagerFileName;
}

std::filesystem::path LinuxSystemBridgeBackend::dnsmasqServersFile() const {
    return locations_.networkManagerDirectory / "dnsmasq.d" / networkManagerFileName;
}

std::string LinuxSystemBridgeBackend::generatePortRedirectRuleset(std::uint16_t httpPort, std::uint16_t httpsPort) {
    const std::string table(portRedirectTable);
    // Declaring the table before deleting it makes the delete succeed on the
    // first load too, so a reload replaces the rules instead of adding to them.
    std::vector<std::string> lines{
        std::string(managedFileComment) + " \u2014 loopback redirect 80->" + std::to_string(httpPort) + ", 443->" +
            std::to_string(httpsPort),
        table,
        "delete " + table,
        table + " {",
        "    chain output {",
        "        type nat " + std::string(portRedirectHook) + " priority -100; policy accept;",
    };
    for (const std::string& rule : portRedirectRules(httpPort, httpsPort)) {
        lines.push_back("        " + rule);
    }
    lines.push_back("    }");
    lines.push_back("}");
    return platform::joined(lines, "\n");
}

std::string LinuxSystemBridgeBackend::generatePortRedirectUnit() const {
    const std::string table(portRedirectTable.substr(std::string_view("table ").size()));
    return platform::joined({
        std::string(managedFileComment),
        "[Unit]",
        "Description=ZentoQuarn loopback redirect of ports 80 and 443",
        "Wants=network-pre.target",
        "Before=network-pre.target",
        "",
        "[Service]",
        "Type=oneshot",
        "RemainAfterExit=yes",
        "ExecStart=" + std::string(kNft) + " -f " + unitQuoted(locations_.portRedirectFile),
        "ExecStop=" + std::string(kNft) + " delete table " + table,
        "",
        "[Install]",
        "WantedBy=multi-user.target",
    }, "\n");
}

std::string LinuxSystemBridgeBackend::setupScript(const ZentoQuarnSettings& settings, QuarnTLSManager& tlsManager,
                                                  bool includeResolver, bool includePortRedirect, bool includeCATrust,
                                                  const std::vector<std::string>& staleTLDs) const {
    const std::string resolved(resolvedUnit);
    std::vector<std::string> lines{"#!/bin/bash", "set -euo pipefail", ""};
    if (includeResolver) {
        const std::vector<std::string> configured = settings.allConfiguredTLDs();
        const std::string networkManager(networkManagerUnit);
        lines.push_back("# 1. Route wildcard TLDs (*." + platform::joined(configured, ", *.") +
                        ") to the ZentoQuarn DNS responder through systemd-resolved or NetworkManager");
        lines.push_back("skipped=''");
        lines.push_back("if systemctl is-active --quiet " + resolved + "; then");
        // A folder setup makes is one teardown takes away again; the mark
        // (resolved reads only "*.conf") tells it from one that was there.
        const std::string resolverFolder = shellQuoted(locations_.resolverDirectory.string());
        lines.push_back("  if [ ! -d " + resolverFolder + " ]; then");
        lines.push_back("    mkdir -p " + resolverFolder);
        lines.push_back("    : > " + shellQuoted((locations_.resolverDirectory / madeFolderMark).string()));
        lines.push_back("  fi");
        for (const auto& path : resolverFilesSetupRemoves(layout_, configured, staleTLDs)) {
            const std::string file = shellQuoted(path.string());
            lines.push_back("  if [ -f " + file + " ] && grep -q 'Managed by ZentoQuarn' " + file + "; then rm -f " +
                            file + "; fi");
        }
        for (const std::string& tld : configured) {
            appendFileWrite(lines, layout_.filePathFor(tld), generateResolverDropIn(tld, settings.dnsPort), "  ");
        }
        appendProgress(lines, "Restarting systemd-resolved...", "  ");
        lines.push_back("  systemctl restart " + resolved);
        lines.push_back("  resolvectl flush-caches 2>/dev/null || true");
        // NetworkManager's dnsmasq mode is the way on a desktop without
        // systemd-resolved; without dnsmasq it would leave no DNS at all.
        lines.push_back("elif systemctl is-active --quiet " + networkManager + " && grep -qs 'NetworkManager' " +
                        shellQuoted(locations_.resolvConf.string()) + "; then");
        lines.push_back("  if ! command -v dnsmasq >/dev/null; then");
        appendSkippedStep(lines, kResolverStep, kNoDnsmasq, "    ");
        lines.push_back("  else");
        lines.push_back("    mkdir -p " + shellQuoted(networkManagerDropInFile().parent_path().string()) + " " +
                        shellQuoted(dnsmasqServersFile().parent_path().string()));
        appendFileWrite(lines, networkManagerDropInFile(), generateNetworkManagerDropIn(), "    ");
        appendFileWrite(lines, dnsmasqServersFile(), generateDnsmasqServers(configured, settings.dnsPort), "    ");
        appendProgress(lines, "Reloading NetworkManager...", "    ");
        lines.push_back("    systemctl reload " + networkManager);
        lines.push_back("  fi");
        lines.push_back("else");
        appendSkippedStep(lines, kResolverStep, kNoResolverManager, "  ");
        lines.push_back("fi");
        lines.push_back("");
    }
    if (includePortRedirect) {
        const std::string unitFile = shellQuoted((locations_.systemdUnitDirectory / portRedirectUnit).string());
        lines.push_back("# 2. Redirect loopback ports with nftables (80 -> " + std::to_string(settings.httpPort) +
                        ", 443 -> " + std::to_string(settings.httpsPort) + ")");
        lines.push_back("mkdir -p " + shellQuoted(locations_.portRedirectFile.parent_path().string()));
        appendFileWrite(lines, locations_.portRedirectFile,
                        generatePortRedirectRuleset(settings.httpPort, settings.httpsPort));
        appendProgress(lines, "Loading the port redirect (nft) and enabling it at boot (systemctl)...");
        lines.push_back("nft -f " + shellQuoted(locations_.portRedirectFile.string()));
        lines.push_back("mkdir -p " + shellQuoted(locations_.systemdUnitDirectory.string()));
        appendFileWrite(lines, locations_.systemdUnitDirectory / portRedirectUnit, generatePortRedirectUnit());
        lines.push_back("systemctl daemon-reload 2>/dev/null || true");
        lines.push_back("systemctl enable " + std::string(portRedirectUnit));
        lines.push_back("");
    }
    if (includeCATrust) {
        lines.push_back("# 3. Trust ZentoQuarn Local Root CA in the system CA store");
        // The certificate goes into the script as text, re-encoded from what
        // was read: root never opens a path the user controls.
        auto root = platform::X509Certificate::fromPEMFile(tlsManager.rootCertPEMURL());
        std::string pem = root ? root->pemText() : std::string();
        if (pem.empty()) {
            lines.push_back("echo 'ZentoQuarn Local Root CA has not been generated yet.' >&2");
            lines.push_back("exit 1");
        } else {
            if (pem.ends_with('\n')) {
                pem.pop_back();
            }
            lines.push_back("mkdir -p " + shellQuoted(locations_.trustedRootFile.parent_path().string()));
            appendFileWrite(lines, locations_.trustedRootFile, pem);
            lines.push_back("chmod 0644 " + shellQuoted(locations_.trustedRootFile.string()));
            appendProgress(lines,
                           "Updating the system certificate store (update-ca-certificates, this can take half a "
                           "minute)...");
            // Its report of added certificates would bury the outcome line.
            lines.push_back("update-ca-certificates >/dev/null");
        }
        lines.push_back("");
    }
    if (includeResolver) {
        // The other steps are done; the run still says it is not complete.
        lines.push_back("if [ -n \"$skipped\" ]; then exit " + std::to_string(skippedStepsExitStatus) + "; fi");
    }
    lines.push_back("echo " + shellQuoted(SystemBridgeService::setupSucceededText));
    return platform::joined(lines, "\n");
}

std::string LinuxSystemBridgeBackend::uninstallScript(const ZentoQuarnSettings& /*settings*/,
                                                      QuarnTLSManager& /*tlsManager*/,
                                                      const std::vector<std::string>& tlds) const {
    const std::string resolved(resolvedUnit);
    const std::string unit(portRedirectUnit);
    std::vector<std::string> lines{"#!/bin/bash", "set -euo pipefail", "",
                                   "# 1. Remove ZentoQuarn DNS routes from systemd-resolved and NetworkManager"};
    for (const std::string& tld : tlds) {
        for (const auto& path : resolverFilesFor(layout_, tld)) {
            const std::string file = shellQuoted(path.string());
            lines.push_back("if [ -f " + file + " ] && grep -q 'ZentoQuarn' " + file + "; then rm -f " + file + "; fi");
        }
    }
    // The resolver folder goes too when setup made it and nothing else is in it.
    const std::string resolverFolder = shellQuoted(locations_.resolverDirectory.string());
    const std::string mark = shellQuoted((locations_.resolverDirectory / madeFolderMark).string());
    lines.push_back("if [ -f " + mark + " ] && [ \"$(ls -A " + resolverFolder + ")\" = " +
                    shellQuoted(std::string(madeFolderMark)) + " ]; then rm -f " + mark + "; rmdir " +
                    resolverFolder + "; fi");
    lines.push_back("networkManagerChanged=''");
    for (const std::filesystem::path& path : {networkManagerDropInFile(), dnsmasqServersFile()}) {
        const std::string file = shellQuoted(path.string());
        lines.push_back("if [ -f " + file + " ] && grep -q 'ZentoQuarn' " + file + "; then rm -f " + file +
                        "; networkManagerChanged=1; fi");
    }
    lines.push_back("if systemctl is-active --quiet " + resolved + "; then");
    appendProgress(lines, "Restarting systemd-resolved...", "  ");
    lines.insert(lines.end(), {
                                  "  systemctl restart " + resolved + " || true",
                                  "  resolvectl flush-caches 2>/dev/null || true",
                                  "fi",
                                  "if [ -n \"$networkManagerChanged\" ] && systemctl is-active --quiet " +
                                      std::string(networkManagerUnit) + "; then",
                              });
    appendProgress(lines, "Reloading NetworkManager...", "  ");
    lines.insert(lines.end(), {
                                  "  systemctl reload " + std::string(networkManagerUnit) + " || true",
                                  "fi",
                                  "",
                                  "# 2. Remove the ZentoQuarn loopback port redirect",
                              });
    appendProgress(lines, "Removing the port redirect (nft, systemctl)...");
    lines.insert(lines.end(), {
                                  "nft delete " + std::string(portRedirectTable) + " 2>/dev/null || true",
                                  "systemctl disable " + unit + " 2>/dev/null || true",
                                  "rm -f " + shellQuoted((locations_.systemdUnitDirectory / unit).string()),
                                  "systemctl daemon-reload 2>/dev/null || true",
                                  "rm -f " + shellQuoted(locations_.portRedirectFile.string()),
                                  // Its folder is ours alone; rmdir leaves one that is not empty.
                                  "rmdir " + shellQuoted(locations_.portRedirectFile.parent_path().string()) +
                                      " 2>/dev/null || true",
                                  "",
                                  "# 3. Remove ZentoQuarn Local Root CA trust",
                              });
    appendRootRemoval(lines);
    lines.push_back("echo " + shellQuoted(SystemBridgeService::removedText));
    return platform::joined(lines, "\n");
}

std::string LinuxSystemBridgeBackend::systemStoreAlias() const {
    // update-ca-certificates names its link after the file; the Java
    // keystore's hook takes that link's name, lowercased, behind "debian:".
    return locations_.trustedRootFile.stem().string() + ".pem";
}

void LinuxSystemBridgeBackend::appendRootRemoval(std::vector<std::string>& lines) const {
    const std::string trustedRoot = shellQuoted(locations_.trustedRootFile.string());
    const std::string alias = systemStoreAlias();
    const std::string keystore = shellQuoted(locations_.javaKeystore.string());
    const std::string javaAlias = shellQuoted("debian:" + platform::asciiLowercased(alias));
    // A link left by an earlier removal is cleaned as well.
    lines.push_back("if [ -f " + trustedRoot + " ] || [ -L " +
                    shellQuoted((locations_.systemCertificateLinks / alias).string()) + " ]; then");
    lines.push_back("  rm -f " + trustedRoot);
    appendProgress(lines,
                   "Rebuilding the system certificate store without the root CA (update-ca-certificates --fresh, "
                   "this can take half a minute)...",
                   "  ");
    lines.insert(lines.end(), {
        // Only --fresh drops the store's links to the removed file.
        "  update-ca-certificates --fresh >/dev/null 2>&1 || true",
        "fi",
        // The Java keystore's hook adds roots but keeps a removed one, even
        // after a fresh run (Debian 12's ca-certificates-java): keytool
        // takes it out.
        "if [ -f " + keystore + " ] && command -v keytool >/dev/null; then",
    });
    appendProgress(lines, "Removing the root CA from the Java keystore (keytool)...", "  ");
    lines.insert(lines.end(), {
        "  storepass=changeit",
        // Where the administrator changed the keystore's password, as Debian's own scripts read it.
        "  if [ -r /etc/default/cacerts ]; then . /etc/default/cacerts; fi",
        "  if keytool -list -keystore " + keystore + " -storepass \"$storepass\" -alias " + javaAlias +
            " >/dev/null 2>&1; then",
        "    keytool -delete -keystore " + keystore + " -storepass \"$storepass\" -alias " + javaAlias +
            " >/dev/null 2>&1 || true",
        "  fi",
        "fi",
    });
}

std::string LinuxSystemBridgeBackend::executePrivilegedScript(const std::string& script,
                                                              const BridgeProgress& progress) const {
    PrivilegedShell shell = privilegedShell(locations_);
    // The runner hands over chunks of both streams as they come; the script
    // writes each progress line whole with one echo, so a line is found
    // whole in what came, even where a chunk of the other stream came first.
    std::string pending;
    const zentokit::ZentoProcessRunner::OutputCallback onOutput = [&](std::string_view chunk) {
        pending.append(chunk);
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string_view line = std::string_view(pending).substr(start, end - start);
            if (const auto at = line.find(progressLinePrefix); at != std::string_view::npos) {
                progress(line.substr(at + progressLinePrefix.size()));
            }
        }
        pending.erase(0, start);
    };
    zentokit::ZentoProcessResult result =
        zentokit::ZentoProcessRunner::run(shell.executable, shell.arguments, std::nullopt, std::nullopt, true, nullptr,
                                          progress ? onOutput : zentokit::ZentoProcessRunner::OutputCallback(), script);
    if (result.exitCode == 0) {
        const std::string standardOutput = result.stdoutString();
        std::vector<std::string_view> output;
        for (std::string_view line : platform::splitLines(standardOutput)) {
            if (!line.starts_with(progressLinePrefix)) output.push_back(line);
        }
        return platform::trimmed(platform::joined(output, "\n"));
    }
    if (shell.throughPkexec && result.exitCode == pkexecDismissedStatus) {
        throw privilegedRunFailure(result.exitCode, "");
    }
    throw privilegedRunFailure(result.exitCode, result.stderrString());
}

std::vector<std::string> LinuxSystemBridgeBackend::installedAdministratorPrompts() const {
    std::vector<std::string> installed;
    for (const std::string_view prompt : {sudoName, pkexecName}) {
        if (locations_.findPrompt && locations_.findPrompt(prompt)) installed.emplace_back(prompt);
    }
    return installed;
}

bool LinuxSystemBridgeBackend::resolverTextPointsAtResponder(std::string_view text, std::string_view tld,
                                                             std::uint16_t dnsPort) const {
    return text.find(resolverDNSLine(dnsPort)) != std::string_view::npos &&
           text.find(resolverDomainsLine(tld)) != std::string_view::npos;
}

bool LinuxSystemBridgeBackend::routesTLDToResponder(std::string_view tld, std::uint16_t dnsPort) const {
    if (SystemBridgeBackend::routesTLDToResponder(tld, dnsPort)) return true;
    // NetworkManager's way: its dnsmasq mode on, and the TLD's server line.
    const auto mode = readBridgeFile(networkManagerDropInFile());
    const auto servers = readBridgeFile(dnsmasqServersFile());
    if (!mode || !servers || mode->find("dns=dnsmasq") == std::string::npos) return false;
    const std::string wanted = dnsmasqServerLine(tld, dnsPort);
    for (std::string_view line : platform::splitLines(*servers)) {
        if (platform::trimmedBlanks(line) == wanted) return true;
    }
    return false;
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

std::optional<std::string> LinuxSystemBridgeBackend::userStepsBlocked() const {
    const char* sudoUser = std::getenv("SUDO_USER");
    const bool throughSudo = sudoUser != nullptr && *sudoUser != '\0' && std::string_view(sudoUser) != "root";
    if (throughSudo && locations_.runsAsAdministrator && locations_.runsAsAdministrator()) {
        return std::string(kThroughSudo);
    }
    return std::nullopt;
}

std::optional<UserTrustFindings> LinuxSystemBridgeBackend::inspectUserTrust(
    const std::filesystem::path& rootCertPEMPath) const {
    UserTrustFindings findings;
    findings.storeName = "NSS";
    const platform::NSSTrustStore store(locations_.userHome, locations_.certutil, locations_.userConfigHome);
    if (!store.isAvailable()) {
        findings.problem = "not checked, certutil is missing (sudo apt-get install libnss3-tools)";
        return findings;
    }
    for (const auto& database : store.databases()) {
        (store.trustsRoot(database, nssNickname, rootCertPEMPath) ? findings.trusted : findings.untrusted)
            .push_back(database.label);
    }
    return findings;
}

UserStepsOutcome LinuxSystemBridgeBackend::trustRootForUser(const std::filesystem::path& rootCertPEMPath,
                                                            const BridgeProgress& progress) const {
    UserStepsOutcome outcome;
    const platform::NSSTrustStore store(locations_.userHome, locations_.certutil, locations_.userConfigHome);
    if (auto blocked = userStepsBlocked()) {
        outcome.notDone.push_back({std::string(kBrowserTrustStep), *blocked});
    } else if (!store.isAvailable()) {
        outcome.notDone.push_back({std::string(kBrowserTrustStep), std::string(kNoCertutil)});
    } else {
        for (const auto& database : store.databases()) {
            if (progress) progress("Adding the root CA to NSS: " + database.label + " (certutil)...");
            try {
                store.addTrustedRoot(database, nssNickname, rootCertPEMPath);
                outcome.done.push_back("Trusted in NSS: " + database.label);
            } catch (const std::exception& error) {
                outcome.notDone.push_back({std::string(kBrowserTrustStep), error.what()});
            }
        }
    }
    return outcome;
}

UserStepsOutcome LinuxSystemBridgeBackend::untrustRootForUser(const BridgeProgress& progress) const {
    UserStepsOutcome outcome;
    const platform::NSSTrustStore store(locations_.userHome, locations_.certutil, locations_.userConfigHome);
    if (auto blocked = userStepsBlocked()) {
        outcome.notDone.push_back({std::string(kBrowserTrustStep), *blocked});
    } else if (store.isAvailable()) {
        // Without certutil nothing was ever added that could be taken out.
        for (const auto& database : store.databases()) {
            if (progress) progress("Removing the root CA from NSS: " + database.label + " (certutil)...");
            try {
                if (store.removeCertificates(database, nssNickname) > 0) {
                    outcome.done.push_back("Removed from NSS: " + database.label);
                }
            } catch (const std::exception& error) {
                outcome.notDone.push_back({std::string(kBrowserTrustStep), database.label + ": " + error.what()});
            }
        }
    }
    return outcome;
}

} // namespace zentoquarn
