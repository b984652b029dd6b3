#include "Platform/OperatingSystem.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoKit/Utilities/ZentoProcessError.hpp"
#include "ZentoQuarnCore/Services/LocalServicesOrchestrator.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace zentoquarn;
using zentokit::ZentoProcessError;
using zentotest::ScopedEnvironment;
using zentotest::TempDir;
using zentotest::writeFile;
using Env = std::map<std::string, std::optional<std::string>>;

namespace {

// A stand-in for brew: `services list` prints $STUB_LIST; any other command
// is recorded, prints $STUB_OUT and $STUB_ERR and exits with $STUB_EXIT.
const std::string kBrewStub = R"(#!/bin/bash
if [ "$1 $2" = "services list" ]; then printf '%s' "$STUB_LIST"; exit 0; fi
printf '%s\n' "$*" >> "$STUB_LOG"
printf '%s' "$STUB_OUT"
printf '%s' "$STUB_ERR" >&2
exit "${STUB_EXIT:-0}"
)";

class HomebrewFixture : public ::testing::Test {
protected:
    HomebrewFixture() {
        writeFile(root / "bin/brew", kBrewStub);
        std::filesystem::permissions(root / "bin/brew", std::filesystem::perms::owner_all);
        std::filesystem::create_directories(root / "opt-a");
        std::filesystem::create_directories(root / "opt-b");
    }

    // The missing path comes first, so a candidate that does not exist has to be passed over.
    // Turning searchForBrew off is meant to keep a brew installed on the test machine out of the
    // result. The port callback captures this and reads openPorts at call time, so the returned
    // object must not outlive the fixture.
    LocalServicesOrchestrator orchestrator(bool withBrew = true) {
        LocalServicesOrchestrator::Locations locations;
        locations.brewCandidates = {root / "missing/brew"};
        if (withBrew) {
            locations.brewCandidates.push_back(root / "bin/brew");
        }
        locations.searchForBrew = false;
        locations.formulaDirectories = {root / "opt-a", root / "opt-b", root / "no-such-folder"};
        return LocalServicesOrchestrator(locations, [this](std::uint16_t port) { return openPorts.contains(port); });
    }

    LocalServiceInfo discovered(LocalServiceKind kind, const std::string& list = "") {
        ScopedEnvironment environment(Env{{"STUB_LIST", list}});
        for (const LocalServiceInfo& info : orchestrator().discoverServices()) {
            if (info.kind == kind) {
                return info;
            }
        }
        ADD_FAILURE() << "kind missing";
        return {};
    }

    TempDir root;
    std::set<std::uint16_t> openPorts;
};

constexpr const char* kListHeader = "Name          Status  User File\n";

} // namespace

TEST_F(HomebrewFixture, ServicesListDecidesFormulaAndState) {
    // The started row wins over the earlier none row. No port is open yet, so isRunning comes from
    // the status column alone.
    auto started = discovered(LocalServiceKind::postgresql, std::string(kListHeader) +
                                                                "postgresql@14 none\n"
                                                                "postgresql@16 started me ~/Library/x.plist\n");
    EXPECT_EQ(started, (LocalServiceInfo{LocalServiceKind::postgresql, "postgresql@16", 5432, true, true, std::nullopt,
                                         "postgresql@16"}));

    // With no started row, postgresql@14 is expected, the first of the two, and a stopped service
    // still counts as installed. The tab shows that columns need not be split by spaces.
    auto neither = discovered(LocalServiceKind::postgresql,
                              std::string(kListHeader) + "postgresql@14\tstopped\npostgresql@16 none\n");
    EXPECT_EQ(neither.brewFormula, "postgresql@14");
    EXPECT_TRUE(neither.isInstalled);
    EXPECT_FALSE(neither.isRunning);
    // An open 5432 makes the service count as running although its row says none.
    openPorts.insert(5432);
    EXPECT_TRUE(discovered(LocalServiceKind::postgresql, std::string(kListHeader) + "postgresql@14 none\n").isRunning);

    // Other formulas that only share the start of the name are no match.
    auto unrelated = discovered(LocalServiceKind::mysql, std::string(kListHeader) + "mysql-client started\n");
    EXPECT_EQ(unrelated.brewFormula, "mysql");
    EXPECT_FALSE(unrelated.isInstalled);
}

TEST_F(HomebrewFixture, InstalledFormulaFoldersAreTheFallback) {
    // The empty list forces the lookup into the folders, where names from opt-a and opt-b compete
    // together. The absent no-such-folder must not stop it.
    std::filesystem::create_directories(root / "opt-a/postgresql@15");
    std::filesystem::create_directories(root / "opt-b/postgresql@16");
    std::filesystem::create_directories(root / "opt-b/postgresql@9");
    std::filesystem::create_directories(root / "opt-a/mysql");
    auto postgres = discovered(LocalServiceKind::postgresql);
    // Plain string order: "postgresql@9" is the greatest name.
    EXPECT_EQ(postgres.brewFormula, "postgresql@9");
    EXPECT_TRUE(postgres.isInstalled);
    EXPECT_FALSE(postgres.isRunning);
    auto mysql = discovered(LocalServiceKind::mysql);
    EXPECT_TRUE(mysql.isInstalled);
    // A name without a version part, such as mysql, gives no hint, unlike postgresql@16 in the
    // test above.
    EXPECT_EQ(mysql.versionHint, std::nullopt);
}

TEST_F(HomebrewFixture, WithoutHomebrewOnlyPortsCount) {
    // redis and valkey share port 6379, so one open port marks both as installed and running; the
    // port alone cannot tell them apart.
    openPorts.insert(6379);
    ScopedEnvironment environment(Env{{"STUB_LIST", ""}});
    std::vector<LocalServiceInfo> services = orchestrator(false).discoverServices();
    ASSERT_EQ(services.size(), 7u);
    for (const LocalServiceInfo& info : services) {
        SCOPED_TRACE(std::string(info.id()));
        EXPECT_EQ(info.brewFormula, defaultFormula(info.kind));
        EXPECT_EQ(info.port, defaultPort(info.kind));
        bool onRedisPort = info.kind == LocalServiceKind::redis || info.kind == LocalServiceKind::valkey;
        EXPECT_EQ(info.isInstalled, onRedisPort);
        EXPECT_EQ(info.isRunning, onRedisPort);
        EXPECT_EQ(info.pid, std::nullopt);
    }
    EXPECT_EQ(services[0].versionHint, "postgresql@16");
}

TEST_F(HomebrewFixture, PerformRunsBrewServicesAndReportsItsErrors) {
    ScopedEnvironment environment(
        Env{{"STUB_LOG", (root / "brew.log").string()}, {"STUB_OUT", "  Successfully started `redis`  \n"}});
    LocalServiceInfo redis{LocalServiceKind::redis, "redis", 6379, true, false, std::nullopt, std::nullopt};
    EXPECT_EQ(orchestrator().perform(LocalServiceAction::start, redis), "Successfully started `redis`");
    // The command is built from brewFormula, not from kind: this redis entry now restarts
    // postgresql@16.
    redis.brewFormula = "postgresql@16";
    EXPECT_EQ(orchestrator().perform(LocalServiceAction::restart, redis), "Successfully started `redis`");
    EXPECT_EQ(zentotest::readFile(root / "brew.log"), "services start redis\nservices restart postgresql@16\n");

    // Both passes exit with 3. The error text is stderr with its outer blanks trimmed, or stdout
    // when stderr is blank. Spelling out std::tuple once fixes the list's element type, so the
    // second braces can convert to it.
    for (auto [err, out, text] : {std::tuple{"  Error: no such service \n", "ignored", "Error: no such service"},
                                  {"", " stdout when stderr is blank \n", "stdout when stderr is blank"}}) {
        ScopedEnvironment failing(Env{{"STUB_EXIT", "3"}, {"STUB_ERR", err}, {"STUB_OUT", out}});
        try {
            orchestrator().perform(LocalServiceAction::stop, redis);
            ADD_FAILURE() << "did not fail";
        } catch (const ZentoProcessError& error) {
            EXPECT_EQ(error.code(), 3);
            EXPECT_EQ(std::string(error.what()), text);
        }
    }
}

TEST_F(HomebrewFixture, UnsafeFormulaNamesNeverReachBrew) {
    ScopedEnvironment environment(Env{{"STUB_LOG", (root / "brew.log").string()}});
    // Refused are an empty name, a space, a semicolon, a leading dash, 65 characters and a
    // non-ASCII letter. The length limit is 64, as the last call of this test shows.
    for (const std::string& name :
         std::vector<std::string>{"", "redis server", "redis;rm", "-redis", std::string(65, 'a'), "r\u00e9dis"}) {
        LocalServiceInfo service{LocalServiceKind::redis, name, 6379, true, false, std::nullopt, std::nullopt};
        try {
            orchestrator().perform(LocalServiceAction::start, service);
            ADD_FAILURE() << name;
        } catch (const ZentoProcessError& error) {
            EXPECT_EQ(std::string(error.what()), "Unsafe formula name.") << name;
            EXPECT_EQ(error.code(), 1);
        }
    }
    // The script logs each command other than services list, so a missing log shows that none was
    // run. This check has to come before the call below, which does reach the script and creates
    // the file.
    EXPECT_FALSE(std::filesystem::exists(root / "brew.log"));
    LocalServiceInfo longest{LocalServiceKind::redis, std::string(64, 'a'), 6379, true, false, {}, {}};
    EXPECT_NO_THROW(orchestrator().perform(LocalServiceAction::start, longest));
}

TEST_F(HomebrewFixture, MissingBrewIsNamed) {
    LocalServiceInfo redis{LocalServiceKind::redis, "redis", 6379, true, false, std::nullopt, std::nullopt};
    try {
        // Unlike discoverServices, which still returns its list without brew, perform throws.
        orchestrator(false).perform(LocalServiceAction::start, redis);
        ADD_FAILURE() << "ran without brew";
    } catch (const ZentoProcessError& error) {
        EXPECT_EQ(error.kind(), ZentoProcessError::Kind::binaryNotFound);
        EXPECT_EQ(std::string(error.description(zentokit::ZentoLanguage::en)),
                  "Required executable 'brew' was not found.");
    }
}

TEST(ZentoZirnaLinks, ServiceLinks) {
    auto link = [](LocalServiceKind kind) {
        return LocalServicesOrchestrator::zentoZirnaURL(
            LocalServiceInfo{kind, "x", defaultPort(kind), true, true, std::nullopt, std::nullopt});
    };
    EXPECT_EQ(link(LocalServiceKind::minio), std::nullopt);
    EXPECT_EQ(link(LocalServiceKind::meilisearch), std::nullopt);
    // Valkey is linked with the redis engine and carries no user, while MariaDB gets root and
    // PostgreSQL the current system user. In the name a space becomes + and the middle dot its two
    // UTF-8 bytes, %c2%b7.
    EXPECT_EQ(link(LocalServiceKind::valkey),
              "zentozirna://connect/?engine=redis&host=127.0.0.1&port=6379&name=ZentoQuarn+%c2%b7+Valkey");
    EXPECT_EQ(link(LocalServiceKind::mariadb),
              "zentozirna://connect/?engine=mariadb&host=127.0.0.1&port=3306&name=ZentoQuarn+%c2%b7+MariaDB&user=root");
    EXPECT_EQ(link(LocalServiceKind::postgresql),
              "zentozirna://connect/?engine=postgresql&host=127.0.0.1&port=5432&name=ZentoQuarn+%c2%b7+PostgreSQL&user=" +
                  platform::currentUserName());
}

TEST(ZentoZirnaLinks, ProjectDatabaseLinks) {
    // A SQLite path gives an open link that holds the path alone, with each slash as %2f; the
    // project name is dropped.
    DetectedEnvDatabase sqlite{"SQLite", "", 0, "", "", "/srv/app/database.sqlite"};
    EXPECT_EQ(LocalServicesOrchestrator::zentoZirnaURL(sqlite, "blog"),
              "zentozirna://open/?path=%2fsrv%2fapp%2fdatabase.sqlite");
    // An empty path counts as none and falls back to the connect form, where the empty host and
    // port 0 are still written but the empty database and user are left out.
    sqlite.sqlitePath = "";
    EXPECT_EQ(LocalServicesOrchestrator::zentoZirnaURL(sqlite, "blog"),
              "zentozirna://connect/?engine=SQLite&host=&port=0&name=blog");
    // Escaping turns a&b=c into a%26b%3dc, so the value cannot end its own parameter or start
    // another.
    DetectedEnvDatabase mysql{"MySQL", "127.0.0.1", 3306, "shop", "a&b=c", std::nullopt};
    EXPECT_EQ(LocalServicesOrchestrator::zentoZirnaURL(mysql, "Shop Site"),
              "zentozirna://connect/?engine=MySQL&host=127.0.0.1&port=3306&name=Shop+Site&database=shop&user=a%26b%3dc");
}
