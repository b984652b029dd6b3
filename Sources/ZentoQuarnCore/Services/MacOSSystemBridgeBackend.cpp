/*
 * Turns the settings into the texts macOS reads, wraps them in bash scripts, runs a script as
 * administrator and checks which parts of the bridge are in place. Building a script changes
 * nothing on the system; that happens once its text is handed to executePrivilegedScript. The
 * resolver and pf texts embedded by the setup script contain the phrases the two check methods
 * later search for, so the wording on both sides has to change together. The scripts name fixed
 * system paths, while the checks use the places given at construction.
 */
#include "ZentoQuarnCore/Services/MacOSSystemBridgeBackend.hpp"

#include "Platform/FilePath.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/Paths.hpp"
#include "Platform/PrivateDirectory.hpp"
#include "Platform/UUID.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoKit/Utilities/ZentoProcessError.hpp"
#include "ZentoKit/Utilities/ZentoProcessRunner.hpp"
#include "ZentoQuarnCore/Engine/QuarnTLSManager.hpp"
#include "ZentoQuarnCore/Models/ZentoQuarnSettings.hpp"
#include "ZentoQuarnCore/Services/SystemBridgeService.hpp"

#include <vector>

namespace zentoquarn {

namespace {

using platform::isExecutableFile;

// Written into the scripts as it stands; Locations::resolverDirectory moves only the folder named
// in the layout, not this one.
constexpr std::string_view kResolverFolder = "/etc/resolver";
constexpr std::string_view kSystemKeychain = "/Library/Keychains/System.keychain";

std::string resolverFile(std::string_view tld) { return std::string(kResolverFolder) + "/" + std::string(tld); }

// The file between double quotes; appended, not "\"" + a temporary: GCC 12
// warns falsely of an overlapping copy there.
std::string quotedResolverFile(std::string_view tld) {
    return std::string("\"").append(resolverFile(tld)).append("\"");
}

// The AppleScript string literal's escapes: a backslash before every
// backslash and every double quote.
std::string appleScriptEscaped(std::string_view text) {
    // The text a"b\c becomes a\"b\\c. Both characters are handled in one pass, so a backslash
    // added for a quote is not itself doubled.
    std::string escaped;
    for (char c : text) {
        if (c == '\\' || c == '"') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

// Uses the error code form so that a failed removal does not throw: two of the callers are inside
// a catch block and still have to pass on the original exception.
void removeQuietly(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace

// The text names no TLD because macOS takes the domain from the name of the file in the resolver
// folder. One text therefore serves every configured TLD.
std::string MacOSSystemBridgeBackend::generateResolverContent(std::uint16_t dnsPort) {
    return platform::joined(
        {std::string(managedFileComment), "nameserver 127.0.0.1", "port " + std::to_string(dnsPort)}, "\n");
}

std::string MacOSSystemBridgeBackend::generatePFAnchorRules(std::uint16_t httpPort, std::uint16_t httpsPort) {
    const std::string http = std::to_string(httpPort);
    const std::string https = std::to_string(httpsPort);
    return platform::joined({
        std::string(managedFileComment) + " \u2014 transparent IPv4 & IPv6 loopback redirect 80->" + http + ", 443->" +
            https,
        "rdr pass on lo0 inet proto tcp from any to 127.0.0.1 port 80 -> 127.0.0.1 port " + http,
        "rdr pass on lo0 inet proto tcp from any to 127.0.0.1 port 443 -> 127.0.0.1 port " + https,
        "rdr pass on lo0 inet6 proto tcp from any to ::1 port 80 -> ::1 port " + http,
        "rdr pass on lo0 inet6 proto tcp from any to ::1 port 443 -> ::1 port " + https,
    }, "\n");
}

// Each flag adds one independent section, and with all three off the script only prints its
// closing message. Because of "set -e", a failing command ends the script before that message
// unless its line ends in "|| true", which marks the steps that are allowed to fail.
std::string MacOSSystemBridgeBackend::setupScript(const ZentoQuarnSettings& settings, QuarnTLSManager& tlsManager,
                                                  bool includeResolver, bool includePortRedirect, bool includeCATrust,
                                                  const std::vector<std::string>& staleTLDs) const {
    const std::string anchor(SystemBridgeService::pfAnchorName);
    const std::string anchorFile(SystemBridgeService::pfAnchorFilePath);
    std::vector<std::string> lines{"#!/bin/bash", "set -euo pipefail", ""};
    if (includeResolver) {
        const std::vector<std::string> configured = settings.allConfiguredTLDs();
        lines.push_back("# 1. Configure macOS scoped DNS resolvers for wildcard TLDs (*." +
                        platform::joined(configured, ", *.") + ")");
        lines.push_back("mkdir -p " + std::string(kResolverFolder));
        // Stale files go before the configured ones are written, so a TLD found in both lists
        // still ends up with a file. The grep for the marker spares resolver files that something
        // else put there. As part of an "if" condition, a grep without a match does not trip "set
        // -e".
        for (const std::string& tld : staleTLDs) {
            const std::string file = quotedResolverFile(tld);
            lines.push_back("if [ -f " + file + " ] && grep -q 'Managed by ZentoQuarn' " + file + "; then rm -f " +
                            file + "; fi");
        }
        for (const std::string& tld : configured) {
            // The quotes around EOF stop bash from expanding anything in the body. The closing EOF
            // must stand alone on its line, which the final join with line feeds ensures because
            // the generated text has none at its end.
            lines.push_back("cat > \"" + resolverFile(tld) + "\" << 'EOF'");
            lines.push_back(generateResolverContent(settings.dnsPort));
            lines.push_back("EOF");
        }
        // Makes the running system drop cached answers, so that names under the TLDs are looked up
        // again with the new files.
        lines.push_back("dscacheutil -flushcache || true");
        lines.push_back("killall -HUP mDNSResponder 2>/dev/null || true");
        lines.push_back("");
    }
    if (includePortRedirect) {
        lines.push_back("# 2. Configure pfctl loopback redirect (80 -> " + std::to_string(settings.httpPort) +
                        ", 443 -> " + std::to_string(settings.httpsPort) + ")");
        lines.push_back("mkdir -p /etc/pf.anchors");
        lines.push_back("cat > \"" + anchorFile + "\" << 'EOF'");
        lines.push_back(generatePFAnchorRules(settings.httpPort, settings.httpsPort));
        lines.push_back("EOF");
        // The lines are appended only while the anchor's name is absent from pf.conf. A second
        // setup therefore neither repeats them nor replaces the backup with the already changed
        // file.
        lines.push_back("if ! grep -q '" + anchor + "' /etc/pf.conf; then");
        lines.push_back("  cp /etc/pf.conf \"/etc/pf.conf.zentoquarn.bak\"");
        // The doubled backslashes leave "\n" in the script for printf to turn into line feeds. The
        // leading one keeps the first new line apart from a last line that has no line feed of its
        // own.
        lines.push_back("  printf '\\nrdr-anchor \"" + anchor + "\"\\nload anchor \"" + anchor + "\" from \"" +
                        anchorFile + "\"\\n' >> /etc/pf.conf");
        lines.push_back("fi");
        lines.push_back("pfctl -f /etc/pf.conf 2>/dev/null || true");
        // pfctl reports an error when pf is already enabled, and that must not end the script.
        lines.push_back("pfctl -e 2>/dev/null || true");
        lines.push_back("");
    }
    if (includeCATrust) {
        lines.push_back("# 3. Trust ZentoQuarn Local Root CA in macOS System Keychain");
        // The System keychain can be changed only with administrator rights, which is why this
        // step is part of the script. The path is quoted for the shell because a blank in it would
        // otherwise split the argument.
        lines.push_back("security add-trusted-cert -d -r trustRoot -k " + std::string(kSystemKeychain) + " " +
                        shellQuoted(tlsManager.rootCertDERURL().string()));
        lines.push_back("");
    }
    lines.push_back("echo 'ZentoQuarn system bridge configured successfully.'");
    return platform::joined(lines, "\n");
}

// The TLDs come from the caller and not from the settings, so files of TLDs that are no longer
// configured can be removed too. The grep here accepts a file with just the product's name, a
// wider test than the one for stale files in setupScript.
std::string MacOSSystemBridgeBackend::uninstallScript(const ZentoQuarnSettings& /*settings*/,
                                                      QuarnTLSManager& tlsManager,
                                                      const std::vector<std::string>& tlds) const {
    const std::string rootDER = shellQuoted(tlsManager.rootCertDERURL().string());
    std::vector<std::string> lines{"#!/bin/bash", "set -euo pipefail", "", "# 1. Remove ZentoQuarn DNS resolver entries"};
    for (const std::string& tld : tlds) {
        const std::string file = quotedResolverFile(tld);
        lines.push_back("if [ -f " + file + " ] && grep -q 'ZentoQuarn' " + file + "; then rm -f " + file + "; fi");
    }
    // pf counts rdr rules among its translation rules, so "-F nat" flushes the redirects of the
    // named anchor. The steps tolerate parts that are already gone, by "|| true", "rm -f" or a
    // file test, so removing the bridge twice still reaches the closing message.
    lines.insert(lines.end(), {
                                  "dscacheutil -flushcache || true",
                                  "killall -HUP mDNSResponder 2>/dev/null || true",
                                  "",
                                  "# 2. Flush ZentoQuarn pfctl anchor rules",
                                  "pfctl -a \"" + std::string(SystemBridgeService::pfAnchorName) +
                                      "\" -F nat 2>/dev/null || true",
                                  "rm -f \"" + std::string(SystemBridgeService::pfAnchorFilePath) + "\"",
                                  "",
                                  "# 3. Remove ZentoQuarn Local Root CA trust",
                                  "if [ -f " + rootDER + " ]; then",
                                  "  security remove-trusted-cert -d " + rootDER + " 2>/dev/null || true",
                                  "fi",
                                  "echo 'ZentoQuarn system bridge removed.'",
                              });
    return platform::joined(lines, "\n");
}

std::string MacOSSystemBridgeBackend::executePrivilegedScript(const std::string& script,
                                                              const BridgeProgress& /*progress*/) const {
    // The script runs as root: it lives in a folder only this user can enter,
    // so nobody else can swap it between writing and running.
    const std::filesystem::path folder = platform::makePrivateDirectory(
        locations_.temporaryDirectory.value_or(platform::Paths::temp()), "zentoquarn-bridge.");
    const std::filesystem::path file = folder / ("zentoquarn-bridge-" + platform::UUID().string() + ".sh");
    try {
        platform::writeFileAtomically(file, script, 0700, 0700);
    } catch (...) {
        removeQuietly(folder);
        throw;
    }
    std::error_code ignored;
    // A failure can be ignored: the file was already created with mode 0700, and it is handed to
    // /bin/bash as an argument, for which reading it is enough.
    std::filesystem::permissions(file, std::filesystem::perms::owner_all, ignored);

    // Two layers of quoting, and their order matters. AppleScript undoes its own escapes first and
    // passes the rest to a shell, so the path is quoted for the shell before the whole command is
    // escaped for AppleScript.
    const std::string command = "/bin/bash " + shellQuoted(file.string());
    const std::string source = "do shell script \"" + appleScriptEscaped(command) + "\" with administrator privileges";
    zentokit::ZentoProcessResult result;
    try {
        // Blocks until the prompt has been answered and the script has ended. The folder must
        // exist until then, so it is removed only afterwards, whether the run returns or throws.
        result = zentokit::ZentoProcessRunner::run(locations_.osascriptPath, {"-e", source}, std::nullopt, std::nullopt,
                                                   true);
    } catch (...) {
        removeQuietly(folder);
        throw;
    }
    removeQuietly(folder);
    // A prompt the user cancels also ends here, since osascript then exits with an error.
    if (result.exitCode != 0) {
        throw privilegedRunFailure(result.exitCode, result.stderrString());
    }
    return platform::trimmed(result.stdoutString());
}

MacOSSystemBridgeBackend::MacOSSystemBridgeBackend() : MacOSSystemBridgeBackend(Locations{}) {}

// The layout reads locations_, not the moved-from parameter, and relies on locations_ being
// declared before layout_, because members are initialised in that order.
MacOSSystemBridgeBackend::MacOSSystemBridgeBackend(Locations locations)
    : locations_(std::move(locations)), layout_{locations_.resolverDirectory, "", ""} {}

bool MacOSSystemBridgeBackend::resolverTextPointsAtResponder(std::string_view text, std::string_view /*tld*/,
                                                             std::uint16_t dnsPort) const {
    return text.find("127.0.0.1") != std::string_view::npos &&
           text.find("port " + std::to_string(dnsPort)) != std::string_view::npos;
}

// Looks at the anchor file, not at the rules pf has loaded, and only at the two IPv4 rules. A file
// that cannot be read counts as not installed.
bool MacOSSystemBridgeBackend::isPortRedirectInstalled(std::uint16_t httpPort, std::uint16_t httpsPort) const {
    auto text = readBridgeFile(locations_.pfAnchorFile);
    return text && text->find("port 80 -> 127.0.0.1 port " + std::to_string(httpPort)) != std::string::npos &&
           text->find("port 443 -> 127.0.0.1 port " + std::to_string(httpsPort)) != std::string::npos;
}

PortHolderReport MacOSSystemBridgeBackend::describePortHolder(std::uint16_t port) const {
    if (!isExecutableFile(locations_.lsofPath)) {
        return {unnamedPortHolder(port), true};
    }
    zentokit::ZentoProcessResult result;
    try {
        // "-nP" keeps addresses and ports numeric, which avoids slow name lookups, and the LISTEN
        // filter leaves out clients that are merely connected to the port.
        result = zentokit::ZentoProcessRunner::run(locations_.lsofPath,
                                                   {"-nP", "-iTCP:" + std::to_string(port), "-sTCP:LISTEN"},
                                                   std::nullopt, std::nullopt, true);
    } catch (const std::exception&) {
        return {unnamedPortHolder(port), true};
    }
    if (result.exitCode != 0) {
        return {unnamedPortHolder(port), true};
    }
    const std::string output = result.stdoutString();
    auto lines = platform::split(output, "\n");
    if (lines.size() >= 2) {
        for (std::string_view piece : platform::split(lines[1], " ")) {
            if (!piece.empty()) {
                return {std::string(piece), true};
            }
        }
    }
    // lsof lists no socket on the port itself: what answered sits behind a redirect.
    return {unlistedPortListener(port), false};
}

bool MacOSSystemBridgeBackend::isRootCATrusted(QuarnTLSManager& tlsManager,
                                               const std::filesystem::path& /*rootCertPEMPath*/) const {
    return tlsManager.isRootCATrustedInKeychain();
}

} // namespace zentoquarn
