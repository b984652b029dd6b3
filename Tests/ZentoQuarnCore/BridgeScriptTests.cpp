#include "Platform/Text.hpp"
#include "Support/LinuxBridgeLocations.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoQuarnCore/Engine/QuarnTLSManager.hpp"
#include "ZentoQuarnCore/Models/ZentoQuarnSettings.hpp"
#include "ZentoQuarnCore/Services/LinuxSystemBridgeBackend.hpp"
#include "ZentoQuarnCore/Services/MacOSSystemBridgeBackend.hpp"
#include "ZentoQuarnCore/Services/SystemBridgeService.hpp"

#include <gtest/gtest.h>

using namespace zentoquarn;
using zentotest::TempDir;
using zentotest::writeFile;

namespace {

// Settings with the TLDs test and dev, default ports, and a CA folder whose
// path has a space and a quote in it.
class BridgeScriptFixture : public ::testing::Test {
protected:
    BridgeScriptFixture() {
        settings.primaryTLD = "test";
        settings.extraTLDs = {"dev"};
        std::filesystem::create_directories(resolvers);
    }

    SystemBridgeService macBridge() {
        MacOSSystemBridgeBackend::Locations locations;
        locations.resolverDirectory = resolvers;
        return SystemBridgeService(std::make_shared<MacOSSystemBridgeBackend>(locations), [](std::uint16_t) {
            return false;
        });
    }

    SystemBridgeService linuxBridge(LinuxSystemBridgeBackend::Locations locations = {}) {
        return SystemBridgeService(std::make_shared<LinuxSystemBridgeBackend>(std::move(locations)),
                                   [](std::uint16_t) { return false; });
    }

    // Every system folder the Linux backend writes, under the fixture's "sys".
    LinuxSystemBridgeBackend::Locations fakeRootLocations() {
        return zentotest::linuxBridgeLocations(root / "sys", root.path(), root / "home");
    }

    TempDir root;
    std::filesystem::path resolvers = root / "resolvers";
    ZentoQuarnSettings settings;
    QuarnTLSManager tls{root / "it's certs"};
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return lines;
        }
        start = end + 1;
    }
}

} // namespace

TEST(MacOSBridgeTexts, ResolverContentAndAnchorRules) {
    EXPECT_EQ(MacOSSystemBridgeBackend::generateResolverContent(5353),
              "# Managed by ZentoQuarn (Kelvane)\nnameserver 127.0.0.1\nport 5353");
    EXPECT_EQ(MacOSSystemBridgeBackend::generatePFAnchorRules(8080, 8443),
              "# Managed by ZentoQuarn (Kelvane) \u2014 transparent IPv4 & IPv6 loopback redirect 80->8080, 443->8443\n"
              "rdr pass on lo0 inet proto tcp from any to 127.0.0.1 port 80 -> 127.0.0.1 port 8080\n"
              "rdr pass on lo0 inet proto tcp from any to 127.0.0.1 port 443 -> 127.0.0.1 port 8443\n"
              "rdr pass on lo0 inet6 proto tcp from any to ::1 port 80 -> ::1 port 8080\n"
              "rdr pass on lo0 inet6 proto tcp from any to ::1 port 443 -> ::1 port 8443");
}

TEST_F(BridgeScriptFixture, MacOSSetupScriptWithEveryPart) {
    const std::string der = (root / "it's certs" / "ZentoQuarn Local Root CA.cer").string();
    const std::string quotedDER = "'" + (root / "it'\\''s certs" / "ZentoQuarn Local Root CA.cer").string() + "'";
    const std::string expected =
        "#!/bin/bash\n"
        "set -euo pipefail\n"
        "\n"
        "# 1. Configure macOS scoped DNS resolvers for wildcard TLDs (*.test, *.dev)\n"
        "mkdir -p /etc/resolver\n"
        "if [ -f \"/etc/resolver/old\" ] && grep -q 'Managed by ZentoQuarn' \"/etc/resolver/old\"; then rm -f "
        "\"/etc/resolver/old\"; fi\n"
        "if [ -f \"/etc/resolver/shout\" ] && grep -q 'Managed by ZentoQuarn' \"/etc/resolver/shout\"; then rm -f "
        "\"/etc/resolver/shout\"; fi\n"
        "cat > \"/etc/resolver/test\" << 'EOF'\n"
        "# Managed by ZentoQuarn (Kelvane)\nnameserver 127.0.0.1\nport 53535\n"
        "EOF\n"
        "cat > \"/etc/resolver/dev\" << 'EOF'\n"
        "# Managed by ZentoQuarn (Kelvane)\nnameserver 127.0.0.1\nport 53535\n"
        "EOF\n"
        "dscacheutil -flushcache || true\n"
        "killall -HUP mDNSResponder 2>/dev/null || true\n"
        "\n"
        "# 2. Configure pfctl loopback redirect (80 -> 8080, 443 -> 8443)\n"
        "mkdir -p /etc/pf.anchors\n"
        "cat > \"/etc/pf.anchors/com.kelvane.zentoquarn\" << 'EOF'\n" +
        MacOSSystemBridgeBackend::generatePFAnchorRules(8080, 8443) +
        "\n"
        "EOF\n"
        "if ! grep -q 'com.kelvane.zentoquarn' /etc/pf.conf; then\n"
        "  cp /etc/pf.conf \"/etc/pf.conf.zentoquarn.bak\"\n"
        "  printf '\\nrdr-anchor \"com.kelvane.zentoquarn\"\\nload anchor \"com.kelvane.zentoquarn\" from "
        "\"/etc/pf.anchors/com.kelvane.zentoquarn\"\\n' >> /etc/pf.conf\n"
        "fi\n"
        "pfctl -f /etc/pf.conf 2>/dev/null || true\n"
        "pfctl -e 2>/dev/null || true\n"
        "\n"
        "# 3. Trust ZentoQuarn Local Root CA in macOS System Keychain\n"
        "security add-trusted-cert -d -r trustRoot -k /Library/Keychains/System.keychain " +
        quotedDER +
        "\n"
        "\n"
        "echo 'ZentoQuarn system bridge configured successfully.'";
    EXPECT_EQ(tls.rootCertDERURL().string(), der);
    // Rejected stale TLDs ("a/b", "-x") are left out; upper case is lowered.
    EXPECT_EQ(macBridge().generateSetupScript(settings, tls, true, true, true,
                                              std::vector<std::string>{"old", "a/b", "SHOUT", "-x"}),
              expected);
}

TEST_F(BridgeScriptFixture, MacOSSetupScriptWithoutPartsIsFourLines) {
    EXPECT_EQ(linesOf(macBridge().generateSetupScript(settings, tls, false, false, false)),
              (std::vector<std::string>{"#!/bin/bash", "set -euo pipefail", "",
                                        "echo 'ZentoQuarn system bridge configured successfully.'"}));
}

TEST_F(BridgeScriptFixture, StaleResolversAreScannedOnlyWhenNoListIsPassed) {
    writeFile(resolvers / "old", "# Managed by ZentoQuarn (Kelvane)\nnameserver 127.0.0.1\nport 53535");
    writeFile(resolvers / "theirs", "nameserver 10.0.0.1");
    const std::string removal = "if [ -f \"/etc/resolver/old\" ]";

    EXPECT_NE(macBridge().generateSetupScript(settings, tls, true, false, false).find(removal), std::string::npos);
    EXPECT_EQ(macBridge().generateSetupScript(settings, tls, true, false, false, std::vector<std::string>{}).find(removal),
              std::string::npos);
    EXPECT_EQ(macBridge().generateSetupScript(settings, tls, true, false, false).find("theirs"), std::string::npos);
}

TEST(ShellQuoting, EveryValueReachesTheProgramAsOneUnchangedArgument) {
    for (const std::string value :
         {"plain", "with space", "it's", "''", "$(touch /nonexistent)", "back\\slash \"dq\" `tick` *", ""}) {
        auto result = zentotest::runProgram("/bin/bash", {"-c", "printf '%s|' " + shellQuoted(value)});
        EXPECT_EQ(result.out, value + "|") << value;
    }
}

TEST_F(BridgeScriptFixture, LinuxSetupScriptForResolverAndRedirect) {
    const std::string dropIn = [](const std::string& tld) {
        return "  cat > '/etc/systemd/resolved.conf.d/zentoquarn-" + tld +
               ".conf' << 'EOF'\n# Managed by ZentoQuarn (Kelvane)\n[Resolve]\nDNS=127.0.0.1:53535\nDomains=~" + tld +
               "\nEOF\n";
    }("test") + [](const std::string& tld) {
        return "  cat > '/etc/systemd/resolved.conf.d/zentoquarn-" + tld +
               ".conf' << 'EOF'\n# Managed by ZentoQuarn (Kelvane)\n[Resolve]\nDNS=127.0.0.1:53535\nDomains=~" + tld +
               "\nEOF\n";
    }("dev");
    const std::string expected =
        "#!/bin/bash\n"
        "set -euo pipefail\n"
        "\n"
        "# 1. Route wildcard TLDs (*.test, *.dev) to the ZentoQuarn DNS responder through systemd-resolved or "
        "NetworkManager\n"
        "skipped=''\n"
        "if systemctl is-active --quiet systemd-resolved.service; then\n"
        "  if [ ! -d '/etc/systemd/resolved.conf.d' ]; then\n"
        "    mkdir -p '/etc/systemd/resolved.conf.d'\n"
        "    : > '/etc/systemd/resolved.conf.d/.made-by-zentoquarn'\n"
        "  fi\n"
        "  if [ -f '/etc/systemd/resolved.conf.d/zentoquarn-old.conf' ] && grep -q 'Managed by ZentoQuarn' "
        "'/etc/systemd/resolved.conf.d/zentoquarn-old.conf'; then rm -f "
        "'/etc/systemd/resolved.conf.d/zentoquarn-old.conf'; fi\n" +
        dropIn +
        "  echo 'zentoquarn-progress: Restarting systemd-resolved...'\n"
        "  systemctl restart systemd-resolved.service\n"
        "  resolvectl flush-caches 2>/dev/null || true\n"
        "elif systemctl is-active --quiet NetworkManager.service && grep -qs 'NetworkManager' '/etc/resolv.conf'; "
        "then\n"
        "  if ! command -v dnsmasq >/dev/null; then\n"
        "    echo 'Skipped resolver: NetworkManager manages the system resolver, and its dnsmasq mode needs dnsmasq. "
        "Install it (sudo apt-get install dnsmasq-base), then run zentoquarn-host setup --resolver again.' >&2\n"
        "    skipped=1\n"
        "  else\n"
        "    mkdir -p '/etc/NetworkManager/conf.d' '/etc/NetworkManager/dnsmasq.d'\n"
        "    cat > '/etc/NetworkManager/conf.d/zentoquarn.conf' << 'EOF'\n"
        "# Managed by ZentoQuarn (Kelvane)\n[main]\ndns=dnsmasq\n"
        "EOF\n"
        "    cat > '/etc/NetworkManager/dnsmasq.d/zentoquarn.conf' << 'EOF'\n"
        "# Managed by ZentoQuarn (Kelvane)\nserver=/test/127.0.0.1#53535\nserver=/dev/127.0.0.1#53535\n"
        "EOF\n"
        "    echo 'zentoquarn-progress: Reloading NetworkManager...'\n"
        "    systemctl reload NetworkManager.service\n"
        "  fi\n"
        "else\n"
        "  echo 'Skipped resolver: neither systemd-resolved nor NetworkManager manages the system resolver, so "
        "nothing would ask the DNS responder. Install systemd-resolved (sudo apt-get install systemd-resolved), then "
        "run zentoquarn-host setup --resolver again.' >&2\n"
        "  skipped=1\n"
        "fi\n"
        "\n"
        "# 2. Redirect loopback ports with nftables (80 -> 8080, 443 -> 8443)\n"
        "mkdir -p '/etc/zentoquarn'\n"
        "cat > '/etc/zentoquarn/port-redirect.nft' << 'EOF'\n"
        "# Managed by ZentoQuarn (Kelvane) \u2014 loopback redirect 80->8080, 443->8443\n"
        "table inet zentoquarn\n"
        "delete table inet zentoquarn\n"
        "table inet zentoquarn {\n"
        "    chain output {\n"
        "        type nat hook output priority -100; policy accept;\n"
        "        ip daddr 127.0.0.1 tcp dport 80 redirect to :8080\n"
        "        ip6 daddr ::1 tcp dport 80 redirect to :8080\n"
        "        ip daddr 127.0.0.1 tcp dport 443 redirect to :8443\n"
        "        ip6 daddr ::1 tcp dport 443 redirect to :8443\n"
        "    }\n"
        "}\n"
        "EOF\n"
        "echo 'zentoquarn-progress: Loading the port redirect (nft) and enabling it at boot (systemctl)...'\n"
        "nft -f '/etc/zentoquarn/port-redirect.nft'\n"
        "mkdir -p '/etc/systemd/system'\n"
        "cat > '/etc/systemd/system/zentoquarn-port-redirect.service' << 'EOF'\n"
        "# Managed by ZentoQuarn (Kelvane)\n"
        "[Unit]\n"
        "Description=ZentoQuarn loopback redirect of ports 80 and 443\n"
        "Wants=network-pre.target\n"
        "Before=network-pre.target\n"
        "\n"
        "[Service]\n"
        "Type=oneshot\n"
        "RemainAfterExit=yes\n"
        "ExecStart=/usr/sbin/nft -f \"/etc/zentoquarn/port-redirect.nft\"\n"
        "ExecStop=/usr/sbin/nft delete table inet zentoquarn\n"
        "\n"
        "[Install]\n"
        "WantedBy=multi-user.target\n"
        "EOF\n"
        "systemctl daemon-reload 2>/dev/null || true\n"
        "systemctl enable zentoquarn-port-redirect.service\n"
        "\n"
        "if [ -n \"$skipped\" ]; then exit 3; fi\n"
        "echo 'ZentoQuarn system bridge configured successfully.'";
    EXPECT_EQ(linuxBridge().generateSetupScript(settings, tls, true, true, false,
                                                std::vector<std::string>{"old", "no/pe"}),
              expected);
}

TEST_F(BridgeScriptFixture, LinuxPathsWithQuotesStayOneWord) {
    LinuxSystemBridgeBackend::Locations locations;
    locations.portRedirectFile = root / "it's here/port-redirect.nft";
    std::string script = linuxBridge(locations).generateSetupScript(settings, tls, false, true, false);
    const std::string quoted = "'" + (root / "it'\\''s here/port-redirect.nft").string() + "'";
    EXPECT_NE(script.find("nft -f " + quoted + "\n"), std::string::npos) << script;
    EXPECT_NE(script.find("ExecStart=/usr/sbin/nft -f \"" + locations.portRedirectFile.string() + "\"\n"),
              std::string::npos)
        << script;
}

namespace {

// What the stand-ins for the system's programs report.
struct SystemState {
    // A constructor, not defaults on an aggregate: GCC 12 takes the copies of
    // a partly braced one for unset strings.
    SystemState(std::string units = "systemd-resolved.service", bool dnsmasq = false)
        : activeUnits(std::move(units)), dnsmasqInstalled(dnsmasq) {}
    // The units `systemctl is-active` reports as running.
    std::string activeUnits;
    bool dnsmasqInstalled;
};

// Runs a script as this user with the system programs it calls replaced by
// stubs that log each call ("name arguments") to calls.log; `systemctl
// is-active` succeeds for the units of `state`.
// Absolute system folders may be moved under the fixture with `fakeRoot`.
zentotest::ProgramResult runScript(const std::filesystem::path& root, std::string script,
                                   const SystemState& state = {}, bool fakeRoot = false) {
    const std::string stub = "#!/bin/bash\necho \"$(basename \"$0\")${*:+ $*}\" >> '" + (root / "calls.log").string() +
                             "'\nif [ \"$1\" = is-active ]; then case ' " + state.activeUnits +
                             " ' in *\" ${3:-} \"*) exit 0;; esac; exit 3; fi\nexit 0\n";
    std::vector<std::string> tools{"systemctl", "resolvectl", "nft", "update-ca-certificates", "dscacheutil",
                                   "killall", "pfctl", "security", "keytool"};
    std::filesystem::remove(root / "stubs" / "dnsmasq");
    if (state.dnsmasqInstalled) tools.emplace_back("dnsmasq");
    for (const std::string& tool : tools) {
        writeFile(root / "stubs" / tool, stub);
        std::filesystem::permissions(root / "stubs" / tool, std::filesystem::perms::owner_all);
    }
    if (fakeRoot) {
        for (std::size_t at = 0; (at = script.find("/etc/", at)) != std::string::npos;
             at += root.string().size() + 5) {
            script.insert(at, root.string());
        }
        writeFile(root / "etc/pf.conf", "scrub-anchor \"com.apple/*\"\n");
    }
    std::filesystem::remove(root / "calls.log");
    zentotest::ProgramResult result = zentotest::runProgram(
        "/bin/bash", {"-s"}, {{{"PATH", (root / "stubs").string() + ":/usr/bin:/bin"}}, root, script});
    // The progress lines never reach the output a run returns.
    std::vector<std::string_view> out;
    for (std::string_view line : platform::splitLines(result.out)) {
        if (!line.starts_with(progressLinePrefix)) out.push_back(line);
    }
    result.out = platform::joined(out, "\n");
    return result;
}

std::string callsOf(const std::filesystem::path& root) {
    if (!std::filesystem::exists(root / "calls.log")) {
        return {};
    }
    std::string calls = zentotest::readFile(root / "calls.log");
    const std::string folder = root.string();
    for (std::size_t at = 0; (at = calls.find(folder, at)) != std::string::npos;) {
        calls.replace(at, folder.size(), "$ROOT");
    }
    return calls;
}

// The regular files under `folder`, relative to it, in order.
std::vector<std::string> filesUnder(const std::filesystem::path& folder) {
    std::vector<std::string> files;
    if (!std::filesystem::exists(folder)) {
        return files;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files.push_back(std::filesystem::relative(entry.path(), folder).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool parsesAsBash(const std::string& script) {
    return zentotest::runProgram("/bin/bash", {"-n"}, {{}, std::nullopt, script}).exitCode == 0;
}

} // namespace

TEST_F(BridgeScriptFixture, LinuxResolverSectionReplacesOnlyOurOwnFiles) {
    LinuxSystemBridgeBackend::Locations locations;
    locations.resolverDirectory = resolvers;
    locations.networkManagerDirectory = root / "NetworkManager";
    writeFile(resolvers / "zentoquarn-old.conf", "# Managed by ZentoQuarn (Kelvane)\n[Resolve]\n");
    // Reported as the stale TLD "old" too, and removed by its own name.
    writeFile(resolvers / "zentoquarn-Old.conf", "# Managed by ZentoQuarn (Kelvane)\n[Resolve]\n");
    writeFile(resolvers / "zentoquarn-keep.conf", "[Resolve]\nDNS=10.0.0.1\n");
    writeFile(resolvers / "zentoquarn-Keep.conf", "[Resolve]\nDNS=10.0.0.1\n");
    // An older run's file for the configured TLD test under another spelling
    // would keep routing it to its old port beside the one setup writes; a
    // file of the user's spelled so is theirs.
    writeFile(resolvers / "zentoquarn-Test.conf",
              "# Managed by ZentoQuarn (Kelvane)\n[Resolve]\nDNS=127.0.0.1:5300\nDomains=~Test\n");
    writeFile(resolvers / "zentoquarn-DEV.conf", "[Resolve]\nDNS=10.0.0.2\nDomains=~DEV\n");
    auto bridge = linuxBridge(locations);
    EXPECT_EQ(bridge.inspectStatus(settings, tls).staleResolverTLDs, (std::vector<std::string>{"old", "old"}));

    auto run = runScript(root.path(), bridge.generateSetupScript(settings, tls, true, false, false));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "ZentoQuarn system bridge configured successfully.\n");
    EXPECT_FALSE(std::filesystem::exists(resolvers / "zentoquarn-old.conf"));
    EXPECT_FALSE(std::filesystem::exists(resolvers / "zentoquarn-Old.conf"));
    EXPECT_FALSE(std::filesystem::exists(resolvers / "zentoquarn-Test.conf"));
    EXPECT_TRUE(std::filesystem::exists(resolvers / "zentoquarn-DEV.conf"));
    EXPECT_TRUE(std::filesystem::exists(resolvers / "zentoquarn-keep.conf"));
    EXPECT_TRUE(std::filesystem::exists(resolvers / "zentoquarn-Keep.conf"));
    for (const std::string tld : {"test", "dev"}) {
        EXPECT_EQ(zentotest::readFile(resolvers / ("zentoquarn-" + tld + ".conf")),
                  LinuxSystemBridgeBackend::generateResolverDropIn(tld, 53535) + "\n");
    }
    auto status = bridge.inspectStatus(settings, tls);
    EXPECT_EQ(status.resolverStatus, BridgeComponentState::active) << status.resolverDetail;
    EXPECT_TRUE(status.staleResolverTLDs.empty());
    EXPECT_EQ(callsOf(root.path()),
              "systemctl is-active --quiet systemd-resolved.service\nsystemctl restart systemd-resolved.service\n"
              "resolvectl flush-caches\n");

    writeFile(resolvers / "zentoquarn-Gone.conf", "# Managed by ZentoQuarn (Kelvane)\n[Resolve]\n");
    run = runScript(root.path(), bridge.generateUninstallScript(settings, tls));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(std::filesystem::exists(resolvers / "zentoquarn-test.conf"));
    EXPECT_FALSE(std::filesystem::exists(resolvers / "zentoquarn-Gone.conf"));
    EXPECT_TRUE(std::filesystem::exists(resolvers / "zentoquarn-keep.conf"));
    EXPECT_TRUE(std::filesystem::exists(resolvers / "zentoquarn-Keep.conf"));

    // A folder that was there before setup stays, even when it is left empty.
    for (const auto& entry : std::filesystem::directory_iterator(resolvers)) std::filesystem::remove(entry.path());
    run = runScript(root.path(), bridge.generateSetupScript(settings, tls, true, false, false));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = runScript(root.path(), bridge.generateUninstallScript(settings, tls));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_directory(resolvers));
    EXPECT_TRUE(std::filesystem::is_empty(resolvers));
}

// A resolver folder that setup made goes with teardown, unless something
// else has been put into it since.
TEST_F(BridgeScriptFixture, LinuxRemovalTakesAwayTheResolverFolderSetupMade) {
    auto bridge = linuxBridge(fakeRootLocations());
    const auto folder = root / "sys/resolved.conf.d";
    auto run = runScript(root.path(), bridge.generateSetupScript(settings, tls, true, false, false));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    writeFile(folder / "dns.conf", "[Resolve]\nDNS=10.0.0.1\n");
    run = runScript(root.path(), bridge.generateUninstallScript(settings, tls));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(filesUnder(folder), (std::vector<std::string>{".made-by-zentoquarn", "dns.conf"}));

    // Once the other file has gone, the next teardown takes the folder.
    std::filesystem::remove(folder / "dns.conf");
    run = runScript(root.path(), bridge.generateSetupScript(settings, tls, true, false, false));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = runScript(root.path(), bridge.generateUninstallScript(settings, tls));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(std::filesystem::exists(folder));
}

namespace {

struct ResolverCase {
    std::string label;
    SystemState state;
    std::string resolvConf;
    int exitCode = 0;
    // What the run tells the user on standard error.
    std::string err{};
    std::vector<std::string> files{};
};

void PrintTo(const ResolverCase& c, std::ostream* os) { *os << c.label; }

class LinuxResolverBackend : public BridgeScriptFixture, public testing::WithParamInterface<ResolverCase> {};

} // namespace

// Where systemd-resolved does not run, NetworkManager's dnsmasq mode routes
// the TLDs; where neither can, the step is skipped with what to install, the
// other steps are still done and the run ends as incomplete.
TEST_P(LinuxResolverBackend, RoutesThroughWhatManagesTheResolverOrSaysWhatToInstall) {
    const ResolverCase& c = GetParam();
    const LinuxSystemBridgeBackend::Locations locations = fakeRootLocations();
    writeFile(locations.resolvConf, c.resolvConf);
    auto bridge = linuxBridge(locations);

    const std::string setup = bridge.generateSetupScript(settings, tls, true, true, false);
    auto run = runScript(root.path(), setup, c.state);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, c.exitCode == 0 ? "ZentoQuarn system bridge configured successfully.\n" : "");
    std::vector<std::string> files = c.files;
    files.insert(files.end(), {"systemd/zentoquarn-port-redirect.service", "zentoquarn/port-redirect.nft"});
    std::sort(files.begin(), files.end());
    EXPECT_EQ(filesUnder(root / "sys"), files);

    const auto status = bridge.inspectStatus(settings, tls);
    if (c.exitCode == 0) {
        EXPECT_EQ(status.resolverStatus, BridgeComponentState::active);
        EXPECT_EQ(status.resolverDetail, "Active for *.test, *.dev -> 127.0.0.1:53535");
    } else {
        EXPECT_EQ(status.resolverStatus, BridgeComponentState::notConfigured);
        const std::string reason = c.err.substr(std::string("Skipped resolver: ").size());
        EXPECT_EQ(skippedStepsFrom(run.err, "administrator steps"),
                  (std::vector<BridgeStepShortfall>{{"resolver", reason.substr(0, reason.size() - 1)}}));
    }

    run = runScript(root.path(), bridge.generateUninstallScript(settings, tls), c.state);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(filesUnder(root / "sys"), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(root / "sys/resolved.conf.d"));
    if (!c.files.empty() && c.files.front().starts_with("NetworkManager")) {
        EXPECT_NE(callsOf(root.path()).find("systemctl reload NetworkManager.service\n"), std::string::npos);
    }
}

const std::string kNetworkManagerResolvConf = "# Generated by NetworkManager\nnameserver 192.168.1.1\n";
const std::string kNoResolverManager =
    "Skipped resolver: neither systemd-resolved nor NetworkManager manages the system resolver, so nothing would "
    "ask the DNS responder. Install systemd-resolved (sudo apt-get install systemd-resolved), then run "
    "zentoquarn-host setup --resolver again.\n";

INSTANTIATE_TEST_SUITE_P(
    Backends, LinuxResolverBackend,
    testing::Values(
        ResolverCase{.label = "resolved",
                     .state = {"systemd-resolved.service NetworkManager.service", true},
                     .resolvConf = "nameserver 127.0.0.53\n",
                     .files = {"resolved.conf.d/.made-by-zentoquarn", "resolved.conf.d/zentoquarn-dev.conf",
                               "resolved.conf.d/zentoquarn-test.conf"}},
        ResolverCase{.label = "networkManager",
                     .state = {"NetworkManager.service", true},
                     .resolvConf = kNetworkManagerResolvConf,
                     .files = {"NetworkManager/conf.d/zentoquarn.conf", "NetworkManager/dnsmasq.d/zentoquarn.conf"}},
        ResolverCase{.label = "networkManagerWithoutDnsmasq",
                     .state = {"NetworkManager.service", false},
                     .resolvConf = kNetworkManagerResolvConf,
                     .exitCode = 3,
                     .err = "Skipped resolver: NetworkManager manages the system resolver, and its dnsmasq mode needs "
                            "dnsmasq. Install it (sudo apt-get install dnsmasq-base), then run zentoquarn-host setup "
                            "--resolver again.\n"},
        ResolverCase{.label = "networkManagerNotWritingResolvConf",
                     .state = {"NetworkManager.service", true},
                     .resolvConf = "nameserver 10.0.0.1\n",
                     .exitCode = 3,
                     .err = kNoResolverManager},
        ResolverCase{.label = "neither",
                     .state = {"", true},
                     .resolvConf = "nameserver 10.0.0.1\n",
                     .exitCode = 3,
                     .err = kNoResolverManager}),
    [](const testing::TestParamInfo<ResolverCase>& resolverCase) { return resolverCase.param.label; });

namespace {

struct PartsCase {
    std::string label;
    bool resolver = false;
    bool redirect = false;
    bool trust = false;
    std::vector<std::string> files{};
    std::string calls{};
};

void PrintTo(const PartsCase& c, std::ostream* os) { *os << c.label; }

class LinuxScriptRun : public BridgeScriptFixture, public testing::WithParamInterface<PartsCase> {
};

} // namespace

// Each part chosen writes its own files and calls its own programs (the
// fixture's folder shows as "$ROOT"), and the removal takes every file away.
TEST_P(LinuxScriptRun, SetupWritesThePartsChosenAndRemovalUndoesThem) {
    const PartsCase& c = GetParam();
    tls.ensureRootCA();
    auto bridge = linuxBridge(fakeRootLocations());
    const std::string setup = bridge.generateSetupScript(settings, tls, c.resolver, c.redirect, c.trust);
    ASSERT_TRUE(parsesAsBash(setup)) << setup;
    auto run = runScript(root.path(), setup);
    ASSERT_EQ(run.exitCode, 0) << run.err << setup;
    EXPECT_EQ(run.out, "ZentoQuarn system bridge configured successfully.\n");
    EXPECT_EQ(filesUnder(root / "sys"), c.files);
    EXPECT_EQ(callsOf(root.path()), c.calls);
    if (c.trust) {
        EXPECT_EQ(zentotest::readFile(root / "sys/ca-certificates/zentoquarn-local-root-ca.crt"),
                  zentotest::readFile(tls.rootCertPEMURL()));
    }
    if (c.redirect) {
        EXPECT_TRUE(bridge.isPortBridgeActive(settings));
    }

    const std::string removal = bridge.generateUninstallScript(settings, tls);
    ASSERT_TRUE(parsesAsBash(removal)) << removal;
    // A Java keystore that still holds the root (keytool's stand-in finds every alias).
    writeFile(root / "java/cacerts", "");
    run = runScript(root.path(), removal);
    ASSERT_EQ(run.exitCode, 0) << run.err << removal;
    EXPECT_EQ(run.out, "ZentoQuarn system bridge removed.\n");
    EXPECT_EQ(filesUnder(root / "sys"), std::vector<std::string>{});
    // Nothing of ours is left, not even an empty folder.
    EXPECT_FALSE(std::filesystem::exists(root / "sys/zentoquarn"));
    EXPECT_FALSE(std::filesystem::exists(root / "sys/resolved.conf.d"));
    const std::string calls = callsOf(root.path());
    // Only a fresh run drops the store's links to the removed file; the Java
    // keystore loses the root through keytool.
    EXPECT_EQ(calls.find("update-ca-certificates\n"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("update-ca-certificates --fresh\n") != std::string::npos, c.trust) << calls;
    EXPECT_NE(calls.find("keytool -delete -keystore $ROOT/java/cacerts -storepass changeit -alias "
                         "debian:zentoquarn-local-root-ca.pem\n"),
              std::string::npos)
        << calls;
}

INSTANTIATE_TEST_SUITE_P(
    Parts, LinuxScriptRun,
    testing::Values(
        PartsCase{.label = "nothing", .calls = ""},
        PartsCase{.label = "resolver",
                  .resolver = true,
                  .files = {"resolved.conf.d/.made-by-zentoquarn", "resolved.conf.d/zentoquarn-dev.conf",
                            "resolved.conf.d/zentoquarn-test.conf"},
                  .calls = "systemctl is-active --quiet systemd-resolved.service\n"
                           "systemctl restart systemd-resolved.service\nresolvectl flush-caches\n"},
        PartsCase{.label = "redirect",
                  .redirect = true,
                  .files = {"systemd/zentoquarn-port-redirect.service", "zentoquarn/port-redirect.nft"},
                  .calls = "nft -f $ROOT/sys/zentoquarn/port-redirect.nft\nsystemctl daemon-reload\n"
                           "systemctl enable zentoquarn-port-redirect.service\n"},
        PartsCase{.label = "trust",
                  .trust = true,
                  .files = {"ca-certificates/zentoquarn-local-root-ca.crt"},
                  .calls = "update-ca-certificates\n"},
        PartsCase{.label = "everything",
                  .resolver = true,
                  .redirect = true,
                  .trust = true,
                  .files = {"ca-certificates/zentoquarn-local-root-ca.crt", "resolved.conf.d/.made-by-zentoquarn",
                            "resolved.conf.d/zentoquarn-dev.conf", "resolved.conf.d/zentoquarn-test.conf",
                            "systemd/zentoquarn-port-redirect.service",
                            "zentoquarn/port-redirect.nft"},
                  .calls = "systemctl is-active --quiet systemd-resolved.service\n"
                           "systemctl restart systemd-resolved.service\nresolvectl flush-caches\n"
                           "nft -f $ROOT/sys/zentoquarn/port-redirect.nft\nsystemctl daemon-reload\n"
                           "systemctl enable zentoquarn-port-redirect.service\nupdate-ca-certificates\n"}),
    [](const testing::TestParamInfo<PartsCase>& partsCase) { return partsCase.param.label; });

// Each step that can take a while (update-ca-certificates alone takes half a
// minute) is announced just before it runs, in setup and removal alike.
TEST_F(BridgeScriptFixture, LinuxStepsThatTakeAWhileAreAnnouncedAsTheyBegin) {
    tls.ensureRootCA();
    auto bridge = linuxBridge(fakeRootLocations());
    // The script's own output joins the stand-ins' notes of their calls, in one order.
    const std::string intoLog = "exec >> " + shellQuoted((root / "calls.log").string()) + "\n";
    auto run = runScript(root.path(), intoLog + bridge.generateSetupScript(settings, tls, true, true, true));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string resolverRestart = "systemctl is-active --quiet systemd-resolved.service\n"
                                        "zentoquarn-progress: Restarting systemd-resolved...\n"
                                        "systemctl restart systemd-resolved.service\n"
                                        "resolvectl flush-caches\n";
    EXPECT_EQ(callsOf(root.path()),
              resolverRestart +
              "zentoquarn-progress: Loading the port redirect (nft) and enabling it at boot (systemctl)...\n"
              "nft -f $ROOT/sys/zentoquarn/port-redirect.nft\n"
              "systemctl daemon-reload\n"
              "systemctl enable zentoquarn-port-redirect.service\n"
              "zentoquarn-progress: Updating the system certificate store (update-ca-certificates, this can take "
              "half a minute)...\n"
              "update-ca-certificates\n"
              "ZentoQuarn system bridge configured successfully.\n");

    writeFile(root / "java/cacerts", "");
    run = runScript(root.path(), intoLog + bridge.generateUninstallScript(settings, tls));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(callsOf(root.path()),
              resolverRestart +
              "zentoquarn-progress: Removing the port redirect (nft, systemctl)...\n"
              "nft delete table inet zentoquarn\n"
              "systemctl disable zentoquarn-port-redirect.service\n"
              "systemctl daemon-reload\n"
              "zentoquarn-progress: Rebuilding the system certificate store without the root CA "
              "(update-ca-certificates --fresh, this can take half a minute)...\n"
              "update-ca-certificates --fresh\n"
              "zentoquarn-progress: Removing the root CA from the Java keystore (keytool)...\n"
              "keytool -list -keystore $ROOT/java/cacerts -storepass changeit -alias "
              "debian:zentoquarn-local-root-ca.pem\n"
              "keytool -delete -keystore $ROOT/java/cacerts -storepass changeit -alias "
              "debian:zentoquarn-local-root-ca.pem\n"
              "ZentoQuarn system bridge removed.\n");
}

TEST_F(BridgeScriptFixture, LinuxTrustWithoutARootCAStopsTheScript) {
    const std::string setup = linuxBridge().generateSetupScript(settings, tls, false, false, true);
    ASSERT_TRUE(parsesAsBash(setup)) << setup;
    const auto run = runScript(root.path(), setup);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "ZentoQuarn Local Root CA has not been generated yet.\n");
    EXPECT_EQ(callsOf(root.path()), "");
}

// The macOS removal script, run against folders moved under the fixture:
// every managed resolver file named goes (others stay), the anchor goes, and
// the root's trust is removed through the keychain tool.
TEST_F(BridgeScriptFixture, MacOSRemovalTakesAwayOnlyManagedFiles) {
    tls.ensureRootCA();
    const std::string setup = macBridge().generateSetupScript(settings, tls, true, true, true, std::vector<std::string>{});
    ASSERT_TRUE(parsesAsBash(setup)) << setup;
    auto run = runScript(root.path(), setup, {}, true);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(filesUnder(root / "etc"), (std::vector<std::string>{"pf.anchors/com.kelvane.zentoquarn", "pf.conf",
                                                                  "pf.conf.zentoquarn.bak", "resolver/dev",
                                                                  "resolver/test"}));
    writeFile(root / "etc/resolver/alpha", MacOSSystemBridgeBackend::generateResolverContent(53535));
    writeFile(root / "etc/resolver/theirs", "nameserver 10.0.0.1");

    const std::string removal =
        macBridge().generateUninstallScript(settings, tls, std::vector<std::string>{"test", "Alpha", "x_y", "theirs"});
    ASSERT_TRUE(parsesAsBash(removal)) << removal;
    run = runScript(root.path(), removal, {}, true);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "ZentoQuarn system bridge removed.\n");
    EXPECT_EQ(filesUnder(root / "etc"),
              (std::vector<std::string>{"pf.conf", "pf.conf.zentoquarn.bak", "resolver/theirs"}));
    EXPECT_EQ(callsOf(root.path()), "dscacheutil -flushcache\nkillall -HUP mDNSResponder\n"
                                    "pfctl -a com.kelvane.zentoquarn -F nat\n"
                                    "security remove-trusted-cert -d $ROOT/it's certs/ZentoQuarn Local Root CA.cer\n");
}
