#include "Support/TestSupport.hpp"
#include "ZentoQuarnCore/Engine/QuarnTLSManager.hpp"
#include "ZentoQuarnCore/Models/ZentoQuarnSettings.hpp"
#include "ZentoQuarnCore/Services/MacOSSystemBridgeBackend.hpp"
#include "ZentoQuarnCore/Services/SystemBridgeService.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace zentoquarn;
using zentotest::TempDir;
using zentotest::writeFile;

namespace {

// The macOS bridge with its files in a temporary folder, `lsof` replaced by a
// script, and the loopback ports 80 and 443 simulated.
class MacOSBridgeFixture : public ::testing::Test {
protected:
    MacOSBridgeFixture() {
        locations.resolverDirectory = root / "resolver";
        locations.pfAnchorFile = root / "pf.anchors/com.kelvane.zentoquarn";
        locations.lsofPath = root / "lsof";
        settings.primaryTLD = "test";
        settings.extraTLDs = {"dev"};
    }

    SystemBridgeStatus inspect() {
        SystemBridgeService bridge(std::make_shared<MacOSSystemBridgeBackend>(locations),
                                   [this](std::uint16_t port) { return openPorts.contains(port); });
        return bridge.inspectStatus(settings, tls);
    }

    void installLsof(const std::string& output, int exitCode) {
        writeFile(locations.lsofPath,
                  "#!/bin/sh\nprintf '%s' '" + output + "'\nexit " + std::to_string(exitCode) + "\n");
        std::filesystem::permissions(locations.lsofPath, std::filesystem::perms::owner_all);
    }

    void installAnchor() {
        writeFile(locations.pfAnchorFile, "rdr pass on lo0 inet proto tcp from any to 127.0.0.1 port 80 -> 127.0.0.1 "
                                          "port 8080\nrdr pass on lo0 inet proto tcp from any to 127.0.0.1 port 443 -> "
                                          "127.0.0.1 port 8443\n");
    }

    TempDir root;
    MacOSSystemBridgeBackend::Locations locations;
    std::set<std::uint16_t> openPorts;
    ZentoQuarnSettings settings;
    QuarnTLSManager tls{root / "certs"};
};

const std::string kLsofHeader = "COMMAND PID USER   FD   TYPE DEVICE SIZE/OFF NODE NAME\n";

} // namespace

TEST_F(MacOSBridgeFixture, ResolverFilesNamedByTheirTLD) {
    auto status = inspect();
    EXPECT_EQ(status.resolverDetail, (root / "resolver/test").string() + " not configured yet.");

    writeFile(root / "resolver/test", "# Managed by ZentoQuarn\nnameserver 127.0.0.1\nport 53535\n");
    writeFile(root / "resolver/Old", "# Managed by ZentoQuarn\nnameserver 127.0.0.1\nport 53535\n");
    status = inspect();
    EXPECT_EQ(status.resolverStatus, BridgeComponentState::notConfigured);
    EXPECT_EQ(status.resolverDetail, "Partially configured (*.test); missing: *.dev");
    EXPECT_EQ(status.staleResolverTLDs, std::vector<std::string>{"old"});

    writeFile(root / "resolver/dev", "nameserver 127.0.0.1\nport 53535\n");
    status = inspect();
    EXPECT_EQ(status.resolverStatus, BridgeComponentState::active);
    EXPECT_EQ(status.resolverDetail, "Active (*.test, *.dev) \u00b7 stale resolvers to clean: .old");
}

TEST_F(MacOSBridgeFixture, PortHoldersAsLsofReportsThem) {
    struct Case {
        const char* name;
        bool anchor;
        std::optional<std::pair<std::string, int>> lsof; // absent: no lsof at all
        std::optional<std::string> holder;
        BridgeComponentState port80;
        BridgeComponentState port443;
    };
    using S = BridgeComponentState;
    const std::string nginx = kLsofHeader + "nginx   321 root    6u  IPv4 0x1      0t0  TCP *:80 (LISTEN)\n";
    const std::vector<Case> cases = {
        {"nginx beside the anchor", true, std::pair{nginx, 0}, "nginx", S::conflict, S::active},
        {"lsof fails", false, std::pair{std::string(), 1}, "another process on :80", S::conflict, S::notConfigured},
        {"lsof missing", true, std::nullopt, "another process on :80", S::conflict, S::active},
        {"header only, no anchor", false, std::pair{kLsofHeader, 0}, "port :80 listener", S::conflict,
         S::notConfigured},
        {"header only behind the anchor", true, std::pair{kLsofHeader, 0}, std::nullopt, S::active, S::active},
    };
    openPorts = {80};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(root / "pf.anchors");
        std::filesystem::remove(locations.lsofPath);
        if (c.anchor) {
            installAnchor();
        }
        if (c.lsof) {
            installLsof(c.lsof->first, c.lsof->second);
        }
        auto status = inspect();
        EXPECT_EQ(status.conflictingProcessName, c.holder);
        EXPECT_EQ(status.port80Status, c.port80);
        EXPECT_EQ(status.port443Status, c.port443);
        if (c.holder) {
            EXPECT_EQ(status.portBridgeDetail,
                      "Port occupied by " + *c.holder + ". Stop it or use :8080/:8443 directly.");
        } else {
            EXPECT_EQ(status.portBridgeDetail, "pfctl anchor active: 80 -> :8080, 443 -> :8443");
        }
    }
}

TEST_F(MacOSBridgeFixture, DirectPortsWithoutAnchorAndRootCATexts) {
    auto status = inspect();
    EXPECT_EQ(status.portBridgeDetail, "Direct ports :8080 / :8443 active (run Guided Setup for clean :80/:443 URLs).");
    EXPECT_EQ(status.caDetail, "ZentoQuarn Local Root CA has not been generated yet.");
    tls.ensureRootCA();
    EXPECT_EQ(inspect().caDetail, "Root CA generated at ZentoQuarn Local Root CA.cer, not trusted in Keychain yet.");
}
