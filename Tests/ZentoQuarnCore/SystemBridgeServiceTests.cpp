#include "Support/LinuxBridgeLocations.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoQuarnCore/Engine/QuarnTLSManager.hpp"
#include "ZentoQuarnCore/Models/ZentoQuarnSettings.hpp"
#include "ZentoQuarnCore/Services/LinuxSystemBridgeBackend.hpp"
#include "ZentoQuarnCore/Services/SystemBridgeService.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <set>

using namespace zentoquarn;
using zentotest::TempDir;
using zentotest::writeFile;

namespace {

constexpr const char* kTCPHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

std::string listeningRow(const std::string& localHexAddress, const std::string& inode) {
    return "   0: " + localHexAddress + " 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 " +
           inode + " 1 0000000000000000 100 0 0 10 0\n";
}

// A Linux bridge whose every file lives in a temporary folder, with the
// loopback ports 80 and 443 simulated.
class LinuxBridgeFixture : public ::testing::Test {
protected:
    LinuxBridgeFixture() {
        writeFile(root / "system-store.pem", "");
        std::filesystem::create_directories(root / "system-store.d");
        settings.primaryTLD = "test";
        settings.extraTLDs = {"dev"};
    }

    SystemBridgeService bridge() {
        return SystemBridgeService(std::make_shared<LinuxSystemBridgeBackend>(locations),
                                   [this](std::uint16_t port) { return openPorts.contains(port); });
    }

    SystemBridgeStatus inspect() { return bridge().inspectStatus(settings, tls); }

    void writeResolver(const std::string& tld, std::uint16_t port) {
        writeFile(locations.resolverDirectory / ("zentoquarn-" + tld + ".conf"),
                  "# Managed by ZentoQuarn\n[Resolve]\nDNS=127.0.0.1:" + std::to_string(port) + "\nDomains=~" + tld +
                      "\n");
    }

    void writeRedirect(std::uint16_t httpPort, std::uint16_t httpsPort) {
        std::string text = "# Managed by ZentoQuarn\ntable inet zentoquarn {\n  chain output {\n"
                           "    type nat hook output priority -100; policy accept;\n";
        for (const std::string& rule : LinuxSystemBridgeBackend::portRedirectRules(httpPort, httpsPort)) {
            text += "    " + rule + "\n";
        }
        writeFile(locations.portRedirectFile, text + "  }\n}\n");
    }

    TempDir root;
    std::filesystem::path home = root / "home";
    // The system's trust store, as OpenSSL finds it.
    zentotest::ScopedEnvironment trustStore{{{"SSL_CERT_FILE", (root / "system-store.pem").string()},
                                             {"SSL_CERT_DIR", (root / "system-store.d").string()}}};
    LinuxSystemBridgeBackend::Locations locations = zentotest::linuxBridgeLocations(root.path(), root.path(), home);
    std::set<std::uint16_t> openPorts;
    ZentoQuarnSettings settings;
    QuarnTLSManager tls{root / "certs"};
};

} // namespace

TEST_F(LinuxBridgeFixture, ResolverDetailsFollowWhichTLDsPass) {
    auto status = inspect();
    EXPECT_EQ(status.resolverStatus, BridgeComponentState::notConfigured);
    EXPECT_EQ(status.resolverDetail,
              (locations.resolverDirectory / "zentoquarn-test.conf").string() + " not configured yet.");
    EXPECT_TRUE(status.configuredResolverTLDs.empty());

    writeResolver("test", 53535);
    writeResolver("dev", 5353); // points at another port
    status = inspect();
    EXPECT_EQ(status.resolverStatus, BridgeComponentState::notConfigured);
    EXPECT_EQ(status.resolverDetail, "Partially configured (*.test); missing: *.dev");
    EXPECT_EQ(status.configuredResolverTLDs, std::vector<std::string>{"test"});

    writeResolver("dev", 53535);
    status = inspect();
    EXPECT_EQ(status.resolverStatus, BridgeComponentState::active);
    EXPECT_EQ(status.resolverDetail, "Active for *.test, *.dev -> 127.0.0.1:53535");

    writeResolver("old", 53535);
    status = inspect();
    EXPECT_EQ(status.resolverStatus, BridgeComponentState::active);
    EXPECT_EQ(status.resolverDetail, "Active (*.test, *.dev) \u00b7 stale resolvers to clean: .old");
    EXPECT_EQ(status.staleResolverTLDs, std::vector<std::string>{"old"});
}

// NetworkManager's server lines route a TLD only with its dnsmasq mode on,
// and only for the exact port.
TEST_F(LinuxBridgeFixture, NetworkManagerServerLinesCountWithItsDnsmasqModeOnly) {
    writeFile(locations.networkManagerDirectory / "dnsmasq.d/zentoquarn.conf",
              "# Managed by ZentoQuarn\nserver=/test/127.0.0.1#53535\nserver=/dev/127.0.0.1#5353\n");
    EXPECT_TRUE(inspect().configuredResolverTLDs.empty());
    writeFile(locations.networkManagerDirectory / "conf.d/zentoquarn.conf", "[main]\ndns=dnsmasq\n");
    const auto status = inspect();
    EXPECT_EQ(status.resolverDetail, "Partially configured (*.test); missing: *.dev");
    EXPECT_EQ(status.configuredResolverTLDs, std::vector<std::string>{"test"});
}

TEST_F(LinuxBridgeFixture, ResolverChecksAreSubstringTests) {
    // A file for 53535 also passes for 5353, as the resolver text is ours.
    writeResolver("test", 53535);
    writeResolver("dev", 53535);
    settings.dnsPort = 5353;
    EXPECT_EQ(inspect().resolverStatus, BridgeComponentState::active);
}

TEST_F(LinuxBridgeFixture, StaleResolversAreManagedFilesOfUnconfiguredValidTLDs) {
    const auto& dir = locations.resolverDirectory;
    writeFile(dir / "zentoquarn-Old.conf", "# Managed by ZentoQuarn\n");
    writeFile(dir / "zentoquarn-plain.conf", "[Resolve]\nDNS=127.0.0.1:53535\n");
    writeFile(dir / "zentoquarn-under_score.conf", "# Managed by ZentoQuarn\n");
    writeFile(dir / "zentoquarn-test.conf", "# Managed by ZentoQuarn\n");
    writeFile(dir / "other.conf", "# Managed by ZentoQuarn\n");
    writeFile(dir / "zentoquarn-alpha.conf", "# Managed by ZentoQuarn\n");

    SystemBridgeService service = bridge();
    EXPECT_EQ(SystemBridgeService::staleManagedResolverTLDs({"test", "dev"}, service.backend().resolverLayout()),
              (std::vector<std::string>{"old", "alpha"}));
    EXPECT_TRUE(
        SystemBridgeService::staleManagedResolverTLDs({"test"}, ResolverFileLayout{root / "missing", "", ""}).empty());
}

TEST_F(LinuxBridgeFixture, StaleSearchInAFolderOfFilesNamedByTheirTLD) {
    writeFile(root / "resolver/old", "nameserver 127.0.0.1\nport 53535\n# Managed by ZentoQuarn\n");
    writeFile(root / "resolver/Shouty", "# Managed by ZentoQuarn\n");
    writeFile(root / "resolver/foreign", "nameserver 10.0.0.1\n");
    writeFile(root / "resolver/test", "# Managed by ZentoQuarn\n");
    EXPECT_EQ(SystemBridgeService::staleManagedResolverTLDs({"*.Test."}, (root / "resolver").string()),
              (std::vector<std::string>{"shouty", "old"}));
}

TEST_F(LinuxBridgeFixture, PortStatesAndTexts) {
    struct Case {
        const char* name;
        bool redirect;
        std::set<std::uint16_t> open;
        std::string tcpTable; // empty: no socket table at all
        BridgeComponentState port80;
        BridgeComponentState port443;
        std::string detail;
        std::optional<std::string> holder;
    };
    using S = BridgeComponentState;
    const std::string nginxOn80 = std::string(kTCPHeader) + listeningRow("00000000:0050", "5150");
    const std::string onlyOurServers =
        std::string(kTCPHeader) + listeningRow("0100007F:1F90", "6001") + listeningRow("0100007F:20FB", "6002");
    const std::vector<Case> cases = {
        {"nothing installed",
         false,
         {},
         onlyOurServers,
         S::notConfigured,
         S::notConfigured,
         "Direct ports :8080 / :8443 active (run `zentoquarn-host setup` for clean :80/:443 URLs).",
         std::nullopt},
        {"redirect installed",
         true,
         {},
         onlyOurServers,
         S::active,
         S::active,
         "nftables redirect active: 80 -> :8080, 443 -> :8443",
         std::nullopt},
        {"redirect reaching our own servers",
         true,
         {80, 443},
         onlyOurServers,
         S::active,
         S::active,
         "nftables redirect active: 80 -> :8080, 443 -> :8443",
         std::nullopt},
        {"nginx on 80 beside the redirect",
         true,
         {80, 443},
         nginxOn80,
         S::conflict,
         S::active,
         "Port occupied by nginx. Stop it or use :8080/:8443 directly.",
         "nginx"},
        {"unseen listener without a redirect",
         false,
         {80},
         onlyOurServers,
         S::conflict,
         S::notConfigured,
         "Port occupied by port :80 listener. Stop it or use :8080/:8443 directly.",
         "port :80 listener"},
        {"unreadable socket tables on 443",
         false,
         {443},
         "",
         S::notConfigured,
         S::conflict,
         "Port occupied by another process on :443. Stop it or use :8080/:8443 directly.",
         "another process on :443"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(root / "proc");
        std::filesystem::remove_all(root / "zentoquarn");
        if (!c.tcpTable.empty()) {
            writeFile(root / "proc/net/tcp", c.tcpTable);
            std::filesystem::create_directories(root / "proc/77/fd");
            std::filesystem::create_symlink("socket:[5150]", root / "proc/77/fd/3");
            writeFile(root / "proc/77/comm", "nginx\n");
        }
        if (c.redirect) {
            writeRedirect(8080, 8443);
        }
        openPorts = c.open;
        auto status = inspect();
        EXPECT_EQ(status.port80Status, c.port80);
        EXPECT_EQ(status.port443Status, c.port443);
        EXPECT_EQ(status.portBridgeDetail, c.detail);
        EXPECT_EQ(status.conflictingProcessName, c.holder);
        // The quick question gives the full inspection's answer.
        EXPECT_EQ(bridge().isPortBridgeActive(settings), status.isPortBridgeActive());
    }
}

TEST_F(LinuxBridgeFixture, RedirectToOtherPortsIsNotInstalled) {
    writeRedirect(8080, 9443);
    EXPECT_FALSE(inspect().isPortBridgeActive());
    EXPECT_FALSE(bridge().isPortBridgeActive(settings));
    writeRedirect(8080, 8443);
    EXPECT_TRUE(inspect().isPortBridgeActive());
    EXPECT_TRUE(bridge().isPortBridgeActive(settings));
    writeFile(locations.portRedirectFile, "table inet other {\n}\n");
    EXPECT_FALSE(inspect().isPortBridgeActive());
    EXPECT_FALSE(bridge().isPortBridgeActive(settings));
}

namespace {

// What certutil lists of an NSS database: one line per nickname with its trust.
std::string certutilListing(const std::filesystem::path& database) {
    return zentotest::runProgram("certutil", {"-L", "-d", "sql:" + database.string()}).out;
}

std::size_t countOf(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

} // namespace

TEST_F(LinuxBridgeFixture, RootCATrustNeedsTheAnchorFileTheSystemStoreAndTheBrowsersDatabases) {
    auto status = inspect();
    EXPECT_EQ(status.caTrustStatus, BridgeComponentState::notConfigured);
    EXPECT_EQ(status.caDetail, "ZentoQuarn Local Root CA has not been generated yet.");

    QuarnCAStatus ca = tls.ensureRootCA();
    ASSERT_TRUE(ca.isGenerated);
    const std::string notTrusted =
        "Root CA generated at ZentoQuarn Local Root CA.cer, not trusted in system CA store yet. \u00b7 NSS: not in "
        "~/.pki/nssdb";
    EXPECT_EQ(inspect().caDetail, notTrusted);

    // The anchor file alone: update-ca-certificates has not run.
    std::filesystem::create_directories(locations.trustedRootFile.parent_path());
    std::filesystem::copy_file(ca.rootCertPEMPath, locations.trustedRootFile);
    EXPECT_EQ(inspect().caDetail, notTrusted);

    std::filesystem::copy_file(ca.rootCertPEMPath, root / "system-store.pem",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(ca.fingerprintSHA256);
    const std::string trustedBySystem = "Trusted in system CA store (" + ca.fingerprintSHA256->substr(0, 23) + ")";
    // Browsers read their own databases: the system's store alone is not enough.
    status = inspect();
    EXPECT_EQ(status.caTrustStatus, BridgeComponentState::notConfigured);
    EXPECT_EQ(status.caDetail, trustedBySystem + " \u00b7 NSS: not in ~/.pki/nssdb");

    // A Firefox profile of the user's; the shared database is made by the step.
    const auto profile = home / ".mozilla/firefox/abcd.default-esr";
    std::filesystem::create_directories(profile);
    ASSERT_EQ(zentotest::runProgram("certutil", {"-N", "-d", "sql:" + profile.string(), "--empty-password"}).exitCode, 0);
    for (int run = 0; run < 2; ++run) {
        const UserStepsOutcome outcome = bridge().trustRootForUser(tls);
        EXPECT_TRUE(outcome.notDone.empty()) << outcome.notDone.front().reason;
        EXPECT_EQ(outcome.done, (std::vector<std::string>{"Trusted in NSS: ~/.pki/nssdb",
                                                          "Trusted in NSS: Firefox profile ~/.mozilla/firefox/abcd.default-esr"}));
    }
    for (const auto& database : {home / ".pki/nssdb", profile}) {
        const std::string listing = certutilListing(database);
        // Once, however often the step ran, and trusted for TLS servers.
        EXPECT_EQ(countOf(listing, "ZentoQuarn Local Root CA"), 1u) << listing;
        EXPECT_TRUE(RE2::PartialMatch(listing, R"((?m)^ZentoQuarn Local Root CA\s+C,,\s*$)")) << listing;
    }
    status = inspect();
    EXPECT_EQ(status.caTrustStatus, BridgeComponentState::active);
    EXPECT_EQ(status.caDetail,
              trustedBySystem + " \u00b7 NSS: trusted in ~/.pki/nssdb, Firefox profile ~/.mozilla/firefox/abcd.default-esr");

    // Another root under our name (an older one) is not this root's trust.
    QuarnTLSManager other{root / "other-certs"};
    other.ensureRootCA();
    ASSERT_EQ(zentotest::runProgram("certutil", {"-D", "-d", "sql:" + profile.string(), "-n", "ZentoQuarn Local Root CA"})
                  .exitCode,
              0);
    ASSERT_EQ(zentotest::runProgram("certutil", {"-A", "-d", "sql:" + profile.string(), "-n",
                                                 "ZentoQuarn Local Root CA", "-t", "C,,", "-i",
                                                 other.rootCertPEMURL().string()})
                  .exitCode,
              0);
    status = inspect();
    EXPECT_EQ(status.caTrustStatus, BridgeComponentState::notConfigured);
    EXPECT_EQ(status.caDetail,
              trustedBySystem + " \u00b7 NSS: trusted in ~/.pki/nssdb; not in Firefox profile ~/.mozilla/firefox/abcd.default-esr");

    // Removal takes every certificate of the name from every database.
    const UserStepsOutcome removal = bridge().untrustRootForUser();
    EXPECT_TRUE(removal.notDone.empty());
    EXPECT_EQ(removal.done, (std::vector<std::string>{"Removed from NSS: ~/.pki/nssdb",
                                                      "Removed from NSS: Firefox profile ~/.mozilla/firefox/abcd.default-esr"}));
    for (const auto& database : {home / ".pki/nssdb", profile}) {
        EXPECT_EQ(certutilListing(database).find("ZentoQuarn"), std::string::npos);
    }
    EXPECT_TRUE(bridge().untrustRootForUser().done.empty());

    // A different certificate under our anchor name is not our trust.
    writeFile(locations.trustedRootFile, "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
    EXPECT_TRUE(inspect().caDetail.starts_with(
        "Root CA generated at ZentoQuarn Local Root CA.cer, not trusted in system CA store yet."));
}

// Firefox keeps profiles in several places: its own folder, the XDG location
// (where newer releases put new profiles), the snap's and the Flatpak's, and
// wherever profiles.ini points. Each database is trusted, named and cleaned.
TEST_F(LinuxBridgeFixture, EveryFirefoxProfileLocationIsTrustedNamedAndCleaned) {
    const QuarnCAStatus ca = tls.ensureRootCA();
    std::filesystem::copy_file(ca.rootCertPEMPath, root / "system-store.pem",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::create_directories(locations.trustedRootFile.parent_path());
    std::filesystem::copy_file(ca.rootCertPEMPath, locations.trustedRootFile);
    // XDG_CONFIG_HOME outside the home folder.
    locations.userConfigHome = root / "xdg-config";
    const auto makeProfile = [](const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        ASSERT_EQ(
            zentotest::runProgram("certutil", {"-N", "-d", "sql:" + folder.string(), "--empty-password"}).exitCode, 0);
    };
    const std::filesystem::path outside = root / "elsewhere/c.profile";
    const std::vector<std::pair<std::filesystem::path, std::string>> profiles{
        {home / ".mozilla/firefox/a.default-esr", "~/.mozilla/firefox/a.default-esr"},
        // $XDG_CONFIG_HOME comes before ~/.config, its usual place.
        {outside, outside.string()},
        {home / ".config/mozilla/firefox/Profiles/b.default-release",
         "~/.config/mozilla/firefox/Profiles/b.default-release"},
        {home / "snap/firefox/common/.mozilla/firefox/d.default", "~/snap/firefox/common/.mozilla/firefox/d.default"},
        {home / ".var/app/org.mozilla.firefox/.mozilla/firefox/e.default",
         "~/.var/app/org.mozilla.firefox/.mozilla/firefox/e.default"},
        {home / ".var/app/org.mozilla.firefox/config/mozilla/firefox/f.default",
         "~/.var/app/org.mozilla.firefox/config/mozilla/firefox/f.default"},
    };
    for (const auto& [folder, label] : profiles) makeProfile(folder);
    // Profiles below a sub-folder, or outside the home, are found through profiles.ini only.
    writeFile(home / ".config/mozilla/firefox/profiles.ini",
              "[Install4F96D1932A9F858E]\nDefault=Profiles/b.default-release\n\n[Profile0]\nName=default-release\n"
              "IsRelative=1\nPath=Profiles/b.default-release\nDefault=1\n\n[General]\nStartWithLastProfile=1\n");
    writeFile(root / "xdg-config/mozilla/firefox/profiles.ini",
              "[Profile0]\r\nName=work\r\nIsRelative=0\r\nPath=" + outside.string() + "\r\n");
    // Neither a folder without a database nor a second way to the same one counts.
    std::filesystem::create_directories(home / ".mozilla/firefox/Crash Reports");
    std::filesystem::create_directory_symlink(home / ".mozilla/firefox/a.default-esr",
                                              home / ".config/mozilla/firefox/a.default-esr");

    std::vector<std::string> trusted{"Trusted in NSS: ~/.pki/nssdb"};
    std::vector<std::string> removed{"Removed from NSS: ~/.pki/nssdb"};
    std::string names = "~/.pki/nssdb";
    for (const auto& [folder, label] : profiles) {
        trusted.push_back("Trusted in NSS: Firefox profile " + label);
        removed.push_back("Removed from NSS: Firefox profile " + label);
        names += ", Firefox profile " + label;
    }
    const UserStepsOutcome outcome = bridge().trustRootForUser(tls);
    EXPECT_TRUE(outcome.notDone.empty()) << outcome.notDone.front().reason;
    EXPECT_EQ(outcome.done, trusted);
    for (const auto& [folder, label] : profiles) {
        EXPECT_TRUE(RE2::PartialMatch(certutilListing(folder), R"((?m)^ZentoQuarn Local Root CA\s+C,,\s*$)")) << label;
    }
    const SystemBridgeStatus status = inspect();
    EXPECT_EQ(status.caTrustStatus, BridgeComponentState::active);
    EXPECT_TRUE(status.caDetail.ends_with(" \u00b7 NSS: trusted in " + names)) << status.caDetail;

    EXPECT_EQ(bridge().untrustRootForUser().done, removed);
    for (const auto& [folder, label] : profiles) {
        EXPECT_EQ(certutilListing(folder).find("ZentoQuarn"), std::string::npos) << label;
    }
    EXPECT_TRUE(inspect().caDetail.ends_with(" \u00b7 NSS: not in " + names)) << inspect().caDetail;
}

// Browser trust that cannot be done says why, and changes nothing.
TEST_F(LinuxBridgeFixture, BrowserTrustSaysWhyItCannotBeDone) {
    tls.ensureRootCA();
    locations.certutil = root / "no-certutil";
    UserStepsOutcome outcome = bridge().trustRootForUser(tls);
    EXPECT_TRUE(outcome.done.empty());
    EXPECT_EQ(outcome.notDone, (std::vector<BridgeStepShortfall>{
                                   {"browser trust", "certutil is missing. Install it (sudo apt-get install "
                                                     "libnss3-tools), then run zentoquarn-host setup --trust-ca again."}}));
    EXPECT_TRUE(inspect().caDetail.ends_with(
        " \u00b7 NSS: not checked, certutil is missing (sudo apt-get install libnss3-tools)"))
        << inspect().caDetail;

    // Through sudo the databases would be root's: the user's are left alone.
    locations.certutil = platform::NSSTrustStore::defaultCertutil;
    locations.runsAsAdministrator = [] { return true; };
    zentotest::ScopedEnvironment sudo{{{"SUDO_USER", "alice"}}};
    outcome = bridge().trustRootForUser(tls);
    ASSERT_EQ(outcome.notDone.size(), 1u);
    EXPECT_EQ(outcome.notDone.front().step, "browser trust");
    EXPECT_TRUE(outcome.notDone.front().reason.starts_with("zentoquarn-host setup ran through sudo"));
    EXPECT_FALSE(std::filesystem::exists(home / ".pki"));
}
