#include "Platform/DistributedNotificationCenter.hpp"
#include "SiteCommandFixture.hpp"
#include "Support/PrivateSessionBus.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>

using zentotest::readFile;
using zentotest::writeFile;

using TLDCommand = SiteCommandFixture;

namespace {

const std::string kTipPrefix = "Tip: Run `zentoquarn-host setup` to sync /etc/systemd/resolved.conf.d/zentoquarn-";

} // namespace

TEST_F(TLDCommand, ShowsThePrimaryAndExtraTLDs) {
    EXPECT_EQ(ok({"tld"}), "Primary Wildcard TLD : *.test\nExtra Wildcard TLDs  : *.localtest, *.zento\n");
    writeFile(settingsFile(), R"({"primaryTLD": "zento", "extraTLDs": []})");
    EXPECT_EQ(ok({"wildcard", "--keep-old"}), "Primary Wildcard TLD : *.zento\nExtra Wildcard TLDs  : (none)\n");
    EXPECT_FALSE(std::filesystem::exists(sitesFile()));
}

TEST_F(TLDCommand, SwitchingMigratesTheSites) {
    auto app = makeProject("app");
    ok({"link"}, app);
    ok({"link", "other", "--tld", "localtest"}, makeProject("other"));

    EXPECT_EQ(ok({"tld", "*.Zento"}),
              "Wildcard TLD set to *.zento (migrated 1 site(s)).\n" + kTipPrefix + "zento.conf.\n");
    EXPECT_EQ(settings().at("primaryTLD"), "zento");
    EXPECT_EQ(settings().at("extraTLDs"), nlohmann::json::array({"localtest"}));
    EXPECT_EQ(sites().at(0).at("domain"), "app.zento");

    // --keep-old moves the old primary into the extras; --no-migrate leaves the sites.
    EXPECT_EQ(ok({"tld", "--no-migrate", "lan", "--keep-old"}),
              "Wildcard TLD set to *.lan (migrated 0 site(s)).\n" + kTipPrefix + "lan.conf.\n");
    EXPECT_EQ(settings().at("extraTLDs"), nlohmann::json::array({"localtest", "zento"}));
    EXPECT_EQ(sites().at(0).at("domain"), "app.zento");

    // The current primary again: saved once more, nothing moves.
    EXPECT_EQ(ok({"tld", "lan"}), "Wildcard TLD set to *.lan (migrated 0 site(s)).\n" + kTipPrefix + "lan.conf.\n");
}

TEST_F(TLDCommand, AdvisoriesForHSTSAndMDNSTLDs) {
    auto app = makeProject("app");
    ok({"link"}, app);
    EXPECT_EQ(ok({"tld", "dev"}), "Wildcard TLD set to *.dev (migrated 1 site(s)).\n"
                                  "Note: Browsers enforce HTTPS on *.dev. Ensure ZentoQuarn Root CA is trusted in "
                                  "system CA store.\n" +
                                      kTipPrefix + "dev.conf.\n");
    EXPECT_EQ(settings().at("enableHTTPSServer"), true);
    EXPECT_EQ(settings().at("defaultHTTPSEnabled"), true);
    EXPECT_EQ(sites().at(0).at("httpsEnabled"), true);

    EXPECT_EQ(ok({"tld", "local"}),
              "Wildcard TLD set to *.local (migrated 1 site(s)).\n"
              "Warning: macOS reserves *.local for Bonjour/mDNS; prefer .test, .zento, or .lan.\n" +
                  kTipPrefix + "local.conf.\n");
}

TEST_F(TLDCommand, InvalidTLDChangesNothing) {
    const std::string tooLong(25, 'a');
    for (const std::string& bad : {tooLong, std::string("co.uk"), std::string("te st")}) {
        auto result = run({"tld", bad});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "Invalid TLD '" + bad + "'. Use 1\u201324 lowercase letters, digits, or hyphens.\n");
    }
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
}

TEST_F(TLDCommand, UnreadableFilesStopTheSwitchBeforeAnythingIsSaved) {
    auto app = makeProject("app");
    ok({"link"}, app);
    const std::string settingsBefore = readFile(settingsFile());

    // A registry that cannot be read: nothing changes, the settings included.
    const std::string corruptSites = "{\"sites\": [],\n}";
    writeFile(sitesFile(), corruptSites);
    auto result = run({"tld", "zento"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error saving sites.json: The existing file " + sitesFile().string() +
                              " could not be read (parse error at line 2, column 1: syntax error while parsing object "
                              "key - unexpected '}'; expected string literal), so it was left unchanged. Repair or "
                              "remove it, then try again.\n");
    EXPECT_EQ(readFile(sitesFile()), corruptSites);
    EXPECT_EQ(readFile(settingsFile()), settingsBefore);
    // Without a migration the registry is not needed.
    EXPECT_EQ(ok({"tld", "lan", "--no-migrate"}),
              "Wildcard TLD set to *.lan (migrated 0 site(s)).\n" + kTipPrefix + "lan.conf.\n");

    // Settings that cannot be read: the sites are not migrated either.
    std::filesystem::remove(sitesFile());
    ok({"link"}, app);
    const std::string sitesBefore = readFile(sitesFile());
    const std::string corruptSettings = "{\"httpPort\": \"8080\"}";
    writeFile(settingsFile(), corruptSettings);
    result = run({"tld", "zento"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.starts_with("Error saving settings: The existing file " + settingsFile().string() +
                                       " could not be read ("))
        << result.err;
    EXPECT_EQ(readFile(settingsFile()), corruptSettings);
    EXPECT_EQ(readFile(sitesFile()), sitesBefore);
}

TEST_F(TLDCommand, ASiteWhoseNewDomainIsTakenKeepsItsTLDAndIsNamed) {
    ok({"link", "api"}, makeProject("one"));
    ok({"link", "api", "--tld", "zento"}, makeProject("two"));
    ok({"link", "web"}, makeProject("three"));

    EXPECT_EQ(ok({"tld", "zento"}), "Wildcard TLD set to *.zento (migrated 1 site(s)).\n"
                                    "Kept api.test: api.zento is already taken by another site.\n"
                                    "*.test stays served as an extra wildcard TLD.\n" +
                                        kTipPrefix + "zento.conf.\n");
    std::vector<std::string> domains;
    for (const auto& site : sites()) {
        domains.push_back(site.at("domain"));
    }
    EXPECT_EQ(domains, (std::vector<std::string>{"api.test", "api.zento", "web.zento"}));
    EXPECT_EQ(settings().at("primaryTLD"), "zento");
    EXPECT_EQ(settings().at("extraTLDs"), nlohmann::json::array({"localtest", "test"}));
}

TEST_F(TLDCommand, EveryChangePostsTheReloadNotification) {
    zentotest::PrivateSessionBus bus;
    zentotest::ScopedEnvironment environment({{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});

    std::atomic<int> seen = 0;
    auto observation = platform::DistributedNotificationCenter::observe("com.kelvane.zentoquarn.reloadRegistry",
                                                                        [&](const auto&) { ++seen; });
    ASSERT_TRUE(observation.isListening());
    auto waitFor = [&](int count) {
        for (int i = 0; i < 400 && seen < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return seen.load();
    };

    auto app = makeProject("app");
    ok({"link"}, app);
    EXPECT_EQ(waitFor(1), 1);
    ok({"secure"}, app);
    EXPECT_EQ(waitFor(2), 2);
    ok({"tld", "zento"});
    EXPECT_EQ(waitFor(3), 3);
    // Reading commands and failures post nothing; the next change shows the count stayed.
    ok({"sites"});
    ok({"tld"});
    run({"unlink", "nothing"});
    ok({"unlink", "app"});
    EXPECT_EQ(waitFor(4), 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(seen.load(), 4);
}
