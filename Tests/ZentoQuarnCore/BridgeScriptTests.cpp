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

TEST_F(BridgeScriptFixture, MacOSUninstallScriptCleansEveryTLDOnceInOrder) {
    const std::string quotedDER = "'" + (root / "it'\\''s certs" / "ZentoQuarn Local Root CA.cer").string() + "'";
    auto removal = [](const std::string& tld) {
        return "if [ -f \"/etc/resolver/" + tld + "\" ] && grep -q 'ZentoQuarn' \"/etc/resolver/" + tld +
               "\"; then rm -f \"/etc/resolver/" + tld + "\"; fi\n";
    };
    const std::string expected = "#!/bin/bash\n"
                                 "set -euo pipefail\n"
                                 "\n"
                                 "# 1. Remove ZentoQuarn DNS resolver entries\n" +
                                 removal("alpha") + removal("dev") + removal("test") +
                                 "dscacheutil -flushcache || true\n"
                                 "killall -HUP mDNSResponder 2>/dev/null || true\n"
                                 "\n"
                                 "# 2. Flush ZentoQuarn pfctl anchor rules\n"
                                 "pfctl -a \"com.kelvane.zentoquarn\" -F nat 2>/dev/null || true\n"
                                 "rm -f \"/etc/pf.anchors/com.kelvane.zentoquarn\"\n"
                                 "\n"
                                 "# 3. Remove ZentoQuarn Local Root CA trust\n"
                                 "if [ -f " +
                                 quotedDER +
                                 " ]; then\n"
                                 "  security remove-trusted-cert -d " +
                                 quotedDER +
                                 " 2>/dev/null || true\n"
                                 "fi\n"
                                 "echo 'ZentoQuarn system bridge removed.'";
    EXPECT_EQ(macBridge().generateUninstallScript(settings, tls, std::vector<std::string>{"test", "Alpha", "x_y"}),
              expected);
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
        "# 1. Route wildcard TLDs (*.test, *.dev) to the ZentoQuarn DNS responder through systemd-resolved\n"
        "if systemctl is-active --quiet systemd-resolved.service; then\n"
        "  mkdir -p '/etc/systemd/resolved.conf.d'\n"
        "  if [ -f '/etc/systemd/resolved.conf.d/zentoquarn-old.conf' ] && grep -q 'Managed by ZentoQuarn' "
        "'/etc/systemd/resolved.conf.d/zentoquarn-old.conf'; then rm -f "
        "'/etc/systemd/resolved.conf.d/zentoquarn-old.conf'; fi\n" +
        dropIn +
        "  systemctl restart systemd-resolved.service\n"
        "  resolvectl flush-caches 2>/dev/null || true\n"
        "else\n"
        "  echo 'systemd-resolved is not the system resolver: wildcard TLDs were left unconfigured.'\n"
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
        "echo 'ZentoQuarn system bridge configured successfully.'";
    EXPECT_EQ(linuxBridge().generateSetupScript(settings, tls, true, true, false,
                                                std::vector<std::string>{"old", "no/pe"}),
              expected);
}

TEST_F(BridgeScriptFixture, LinuxTrustSectionCarriesTheRootItself) {
    std::string missing = linuxBridge().generateSetupScript(settings, tls, false, false, true);
    EXPECT_NE(missing.find("echo 'ZentoQuarn Local Root CA has not been generated yet.' >&2\nexit 1\n"),
              std::string::npos)
        << missing;

    tls.ensureRootCA();
    const std::string pem = zentotest::readFile(tls.rootCertPEMURL());
    const std::string expected =
        "# 3. Trust ZentoQuarn Local Root CA in the system CA store\n"
        "mkdir -p '/usr/local/share/ca-certificates'\n"
        "cat > '/usr/local/share/ca-certificates/zentoquarn-local-root-ca.crt' << 'EOF'\n" +
        pem +
        "EOF\n"
        "chmod 0644 '/usr/local/share/ca-certificates/zentoquarn-local-root-ca.crt'\n"
        "update-ca-certificates >/dev/null\n"
        "\n"
        "echo 'ZentoQuarn system bridge configured successfully.'";
    std::string script = linuxBridge().generateSetupScript(settings, tls, false, false, true);
    EXPECT_TRUE(script.ends_with(expected)) << script;
    // The path of the user's file never reaches the administrator's script.
    EXPECT_EQ(script.find(tls.rootCertPEMURL().string()), std::string::npos);
}

TEST_F(BridgeScriptFixture, LinuxUninstallScriptRemovesEveryPiece) {
    auto removal = [](const std::string& tld) {
        const std::string file = "'/etc/systemd/resolved.conf.d/zentoquarn-" + tld + ".conf'";
        return "if [ -f " + file + " ] && grep -q 'ZentoQuarn' " + file + "; then rm -f " + file + "; fi\n";
    };
    const std::string expected = "#!/bin/bash\n"
                                 "set -euo pipefail\n"
                                 "\n"
                                 "# 1. Remove ZentoQuarn DNS routes from systemd-resolved\n" +
                                 removal("dev") + removal("old") + removal("test") +
                                 "if systemctl is-active --quiet systemd-resolved.service; then\n"
                                 "  systemctl restart systemd-resolved.service || true\n"
                                 "  resolvectl flush-caches 2>/dev/null || true\n"
                                 "fi\n"
                                 "\n"
                                 "# 2. Remove the ZentoQuarn loopback port redirect\n"
                                 "nft delete table inet zentoquarn 2>/dev/null || true\n"
                                 "systemctl disable zentoquarn-port-redirect.service 2>/dev/null || true\n"
                                 "rm -f '/etc/systemd/system/zentoquarn-port-redirect.service'\n"
                                 "systemctl daemon-reload 2>/dev/null || true\n"
                                 "rm -f '/etc/zentoquarn/port-redirect.nft'\n"
                                 "\n"
                                 "# 3. Remove ZentoQuarn Local Root CA trust\n"
                                 "if [ -f '/usr/local/share/ca-certificates/zentoquarn-local-root-ca.crt' ]; then\n"
                                 "  rm -f '/usr/local/share/ca-certificates/zentoquarn-local-root-ca.crt'\n"
                                 "  update-ca-certificates >/dev/null 2>&1 || true\n"
                                 "fi\n"
                                 "echo 'ZentoQuarn system bridge removed.'";
    EXPECT_EQ(linuxBridge().generateUninstallScript(settings, tls, std::vector<std::string>{"OLD", "test"}), expected);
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

// Runs a Linux script as this user against folders inside the fixture, with
// systemctl and resolvectl replaced by stubs; systemd-resolved runs when
// `resolvedRuns`.
zentotest::ProgramResult runLinuxScript(const std::filesystem::path& root, const std::string& script,
                                        bool resolvedRuns) {
    const std::string stub = "#!/bin/bash\necho \"$(basename \"$0\") $*\" >> '" + (root / "calls.log").string() +
                             "'\n[ \"$1\" = is-active ] && exit " + (resolvedRuns ? "0" : "3") + "\nexit 0\n";
    for (const char* tool : {"systemctl", "resolvectl"}) {
        writeFile(root / "stubs" / tool, stub);
        std::filesystem::permissions(root / "stubs" / tool, std::filesystem::perms::owner_all);
    }
    return zentotest::runProgram("/bin/bash", {"-s"},
                                 {{{"PATH", (root / "stubs").string() + ":/usr/bin:/bin"}}, root, script});
}

} // namespace

TEST_F(BridgeScriptFixture, LinuxResolverSectionReplacesOnlyOurOwnFiles) {
    LinuxSystemBridgeBackend::Locations locations;
    locations.resolverDirectory = resolvers;
    writeFile(resolvers / "zentoquarn-old.conf", "# Managed by ZentoQuarn (Kelvane)\n[Resolve]\n");
    writeFile(resolvers / "zentoquarn-keep.conf", "[Resolve]\nDNS=10.0.0.1\n");
    auto bridge = linuxBridge(locations);

    auto run = runLinuxScript(root.path(), bridge.generateSetupScript(settings, tls, true, false, false), true);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "ZentoQuarn system bridge configured successfully.\n");
    EXPECT_FALSE(std::filesystem::exists(resolvers / "zentoquarn-old.conf"));
    EXPECT_TRUE(std::filesystem::exists(resolvers / "zentoquarn-keep.conf"));
    EXPECT_EQ(zentotest::readFile(resolvers / "zentoquarn-dev.conf"),
              LinuxSystemBridgeBackend::generateResolverDropIn("dev", 53535) + "\n");
    auto status = bridge.inspectStatus(settings, tls);
    EXPECT_EQ(status.resolverStatus, BridgeComponentState::active) << status.resolverDetail;
    EXPECT_EQ(zentotest::readFile(root / "calls.log"),
              "systemctl is-active --quiet systemd-resolved.service\nsystemctl restart systemd-resolved.service\n"
              "resolvectl flush-caches\n");

    run = runLinuxScript(root.path(), bridge.generateUninstallScript(settings, tls), true);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(std::filesystem::exists(resolvers / "zentoquarn-test.conf"));
    EXPECT_TRUE(std::filesystem::exists(resolvers / "zentoquarn-keep.conf"));
}

TEST_F(BridgeScriptFixture, LinuxResolverIsLeftAloneWithoutSystemdResolved) {
    LinuxSystemBridgeBackend::Locations locations;
    locations.resolverDirectory = resolvers / "not-yet";
    auto run = runLinuxScript(
        root.path(), linuxBridge(locations).generateSetupScript(settings, tls, true, false, false), false);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "systemd-resolved is not the system resolver: wildcard TLDs were left unconfigured.\n"
                       "ZentoQuarn system bridge configured successfully.\n");
    EXPECT_FALSE(std::filesystem::exists(resolvers / "not-yet"));
}
