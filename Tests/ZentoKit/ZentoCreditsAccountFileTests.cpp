/*
 * Exercises the JSON file that keeps sign-in tokens, along with the gateway and portal addresses
 * that go with it. A token is stored under "account-token " plus the resolved gateway address, so
 * one file can serve several gateways and other applications. Saving and clearing act on a primary
 * file and, where one is configured, a legacy file; reading tries the primary first. The tests
 * inspect the files directly as well as through the manager, since contents, permissions and
 * untouched foreign data all matter.
 */
#include "CreditsTestHome.hpp"
#include "ZentoKit/Cloud/ZentoCreditsAccountManager.hpp"

#include "Platform/HTTPClient.hpp"
#include "Platform/UserDefaults.hpp"
#include "Support/LoopbackHTTPPeer.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;
using zentokit::ZentoCreditsAccountManager;
using zentokit::ZentoLanguage;
using zentotest::runAwaitable;

namespace {

class AccountFile : public zentotest::CreditsTestHome {
protected:

    // The fixed gateway keeps the token's key predictable. Passing nullopt instead makes the
    // manager take the address from the environment, as the end of GatewayAddressResolution does.
    std::unique_ptr<ZentoCreditsAccountManager> manager(std::optional<fs::path> folder = std::nullopt,
                                                        std::optional<fs::path> legacy = std::nullopt,
                                                        std::optional<std::string> gateway = "http://gw.test") {
        return std::make_unique<ZentoCreditsAccountManager>(std::move(folder), std::move(legacy), std::move(gateway),
                                                            &client);
    }
    static nlohmann::json readJSON(const fs::path& file) { return nlohmann::json::parse(zentotest::readFile(file)); }
    // The mask drops the file type bits that stat also reports, leaving a value that compares
    // directly with 0600 or 0755.
    static mode_t modeOf(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }
};

} // namespace

TEST_F(AccountFile, FolderRules) {
    const fs::path data = home / "data";
    const fs::path defaultPrimary = data / "Kelvane" / "account.json";
    const fs::path defaultLegacy = data / "com.rankelle.rankelle" / "account.json";
    struct Case {
        const char* label;
        std::optional<std::string> kelvane;
        std::optional<std::string> rankelle;
        std::optional<fs::path> folder;
        std::optional<fs::path> legacyFolder;
        fs::path primary;
        std::optional<fs::path> legacy;
    };
    // An explicit folder wins, then KELVANE_ACCOUNT_DIR, then RANKELLE_ACCOUNT_DIR. A blank first
    // variable still hides the second and leads to the default folder. A legacy file exists only
    // beside the default primary, or when both folders are given explicitly.
    const std::vector<Case> cases = {
        {"no variable", std::nullopt, std::nullopt, std::nullopt, std::nullopt, defaultPrimary, defaultLegacy},
        {"kelvane set", "/srv/acct", "/srv/other", std::nullopt, std::nullopt, "/srv/acct/account.json", std::nullopt},
        {"kelvane untrimmed", " /srv/acct", std::nullopt, std::nullopt, std::nullopt, " /srv/acct/account.json",
         std::nullopt},
        {"kelvane blank wins over rankelle", "  ", "/srv/other", std::nullopt, std::nullopt, defaultPrimary,
         defaultLegacy},
        {"rankelle alone", std::nullopt, "/srv/other", std::nullopt, std::nullopt, "/srv/other/account.json",
         std::nullopt},
        {"explicit folder ignores the environment", "/srv/acct", std::nullopt, fs::path("/a"), std::nullopt,
         "/a/account.json", std::nullopt},
        {"explicit folders", std::nullopt, std::nullopt, fs::path("/a"), fs::path("/b"), "/a/account.json",
         fs::path("/b/account.json")},
        {"legacy folder alone is not used", std::nullopt, std::nullopt, std::nullopt, fs::path("/b"), defaultPrimary,
         defaultLegacy},
    };
    for (const auto& c : cases) {
        // Set before the manager is built and kept until both paths are read, so the result is the
        // same whether paths are resolved early or late.
        zentotest::ScopedEnvironment variables{{{"KELVANE_ACCOUNT_DIR", c.kelvane}, {"RANKELLE_ACCOUNT_DIR", c.rankelle}}};
        auto subject = manager(c.folder, c.legacyFolder);
        EXPECT_EQ(subject->primaryAccountFile(), c.primary) << c.label;
        EXPECT_EQ(subject->legacySeoAccountFile(), c.legacy) << c.label;
    }
}

TEST_F(AccountFile, SaveReadAndClearKeepOtherMembersPrivately) {
    const fs::path primary = home / "shared" / "account.json";
    const fs::path legacy = home / "seo" / "nested" / "account.json";
    // Starts with a foreign member and an outdated token, so the save has to replace one value and
    // carry the other over.
    zentotest::writeFile(primary, R"({"other-app": "keep me", "account-token http://gw.test": "old"})");
    fs::permissions(primary, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                 fs::perms::others_read);
    // The file and its folder both begin readable by others. After the save the file must be 0600,
    // while the folder must still be 0755.
    fs::permissions(home / "shared", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
    auto subject = manager(home / "shared", home / "seo" / "nested");

    // Blanks around the token are dropped before it is stored. The legacy folder does not exist
    // yet, so this save also has to create it with its parent.
    runAwaitable(subject->saveToken("  tok-1 \n"));
    EXPECT_EQ(readJSON(primary), (nlohmann::json{{"other-app", "keep me"}, {"account-token http://gw.test", "tok-1"}}));
    EXPECT_EQ(readJSON(legacy), (nlohmann::json{{"account-token http://gw.test", "tok-1"}}));
    for (const auto& file : {primary, legacy}) {
        EXPECT_EQ(modeOf(file), 0600u) << file;
    }
    // A folder the writer makes is private; one that exists keeps its mode.
    EXPECT_EQ(modeOf(legacy.parent_path()), 0700u);
    EXPECT_EQ(modeOf(primary.parent_path()), 0755u);
    // Pretty-printed with the keys in order.
    EXPECT_EQ(zentotest::readFile(legacy), "{\n  \"account-token http://gw.test\": \"tok-1\"\n}\n");
    EXPECT_EQ(runAwaitable(subject->savedToken()), "tok-1");

    // A blank token is ignored: it neither overwrites the saved one nor acts as a sign-out.
    runAwaitable(subject->saveToken(" \t\n"));
    EXPECT_EQ(runAwaitable(subject->savedToken()), "tok-1");

    // Clearing removes only this gateway's key. The legacy file had nothing else in it and stays
    // behind as an empty object instead of being deleted.
    runAwaitable(subject->clearLocalToken());
    EXPECT_EQ(readJSON(primary), (nlohmann::json{{"other-app", "keep me"}}));
    EXPECT_EQ(readJSON(legacy), nlohmann::json::object());
    EXPECT_EQ(runAwaitable(subject->savedToken()), std::nullopt);
    // No temporary file is left beside the account file.
    EXPECT_EQ(std::distance(fs::directory_iterator(home / "shared"), fs::directory_iterator()), 1);
}

TEST_F(AccountFile, ReadingFallsBackToTheLegacyFile) {
    const fs::path primary = home / "a" / "account.json";
    const fs::path legacy = home / "b" / "account.json";
    zentotest::writeFile(legacy, R"({"account-token http://gw.test": "  legacy-token  "})");
    auto subject = manager(home / "a", home / "b");
    // Each content makes the primary unusable in its own way: not JSON, not an object, a member
    // that is not text, a blank token, and a file over one megabyte. The third and the last hold a
    // usable token "p", yet the file is passed over as a whole.
    for (const std::string& unreadable : {std::string("not json"), std::string("[1]"),
                                          std::string(R"({"account-token http://gw.test": "p", "n": 1})"),
                                          std::string(R"({"account-token http://gw.test": "   "})"),
                                          R"({"account-token http://gw.test": "p", "pad": ")" +
                                              std::string(1024 * 1024, 'x') + "\"}"}) {
        zentotest::writeFile(primary, unreadable);
        // Shortened so that a failure on the megabyte case does not flood the log.
        EXPECT_EQ(runAwaitable(subject->savedToken()), "legacy-token") << unreadable.substr(0, 40);
    }
}

TEST_F(AccountFile, UndecodablePrimaryIsNeverRewritten) {
    const fs::path primary = home / "a" / "account.json";
    const fs::path legacy = home / "b" / "account.json";
    // The nested object does not fit a flat map of text values. Rewriting the file from what could
    // be decoded would destroy the other application's data.
    const std::string foreign = R"({"another-app": {"nested": true}})";
    zentotest::writeFile(primary, foreign);
    auto subject = manager(home / "a", home / "b");

    // The save still succeeds because the legacy file takes the token, and the later read finds it
    // there.
    runAwaitable(subject->saveToken("tok"));
    EXPECT_EQ(zentotest::readFile(primary), foreign);
    EXPECT_EQ(readJSON(legacy), (nlohmann::json{{"account-token http://gw.test", "tok"}}));
    EXPECT_EQ(runAwaitable(subject->savedToken()), "tok");

    // Clearing follows the same rule: the legacy entry goes, the primary keeps its exact bytes.
    runAwaitable(subject->clearLocalToken());
    EXPECT_EQ(zentotest::readFile(primary), foreign);
    EXPECT_EQ(runAwaitable(subject->savedToken()), std::nullopt);
}

TEST_F(AccountFile, TwoGatewaysKeepTwoTokensInOneFile) {
    // The trailing slash and the surrounding blanks are stripped before the address becomes part
    // of the key. Without that, two spellings of one gateway would hold separate tokens.
    auto first = manager(home / "a", std::nullopt, "http://one.test/");
    auto second = manager(home / "a", std::nullopt, " http://two.test ");
    runAwaitable(first->saveToken("t1"));
    runAwaitable(second->saveToken("t2"));
    EXPECT_EQ(readJSON(home / "a" / "account.json"),
              (nlohmann::json{{"account-token http://one.test", "t1"}, {"account-token http://two.test", "t2"}}));
    // Signing out of one gateway must leave the other's token in the shared file.
    runAwaitable(first->clearLocalToken());
    EXPECT_EQ(runAwaitable(first->savedToken()), std::nullopt);
    EXPECT_EQ(runAwaitable(second->savedToken()), "t2");
}

TEST_F(AccountFile, ClearWithoutTheKeyLeavesTheFileUntouched) {
    const fs::path primary = home / "a" / "account.json";
    zentotest::writeFile(primary, R"({"other": "x"})");
    struct stat before {};
    ASSERT_EQ(::stat(primary.c_str(), &before), 0);
    runAwaitable(manager(home / "a")->clearLocalToken());
    struct stat after {};
    ASSERT_EQ(::stat(primary.c_str(), &after), 0);
    // Equal contents would not prove that nothing was written. A replacement through a temporary
    // file would change the inode, and a write in place would change the modification time.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(zentotest::readFile(primary), R"({"other": "x"})");
}

TEST_F(AccountFile, GatewayAddressResolution) {
    // The order is the argument, then KELVANE_API_URL, then the stored default, then the built-in
    // address. Blank text counts as absent, and the sources are added here from weakest to
    // strongest so that each one is seen to win over the last.
    EXPECT_EQ(ZentoCreditsAccountManager::resolvedGatewayURL(std::nullopt),
              ZentoCreditsAccountManager::defaultGatewayURL);
    platform::UserDefaults::standard().set(std::string(ZentoCreditsAccountManager::gatewayURLDefaultsKey),
                                           "https://defaults.test/");
    EXPECT_EQ(ZentoCreditsAccountManager::resolvedGatewayURL("   "), "https://defaults.test");
    zentotest::ScopedEnvironment variable{{{"KELVANE_API_URL", "\thttps://env.test//\n"}}};
    EXPECT_EQ(ZentoCreditsAccountManager::resolvedGatewayURL(" \n"), "https://env.test");
    EXPECT_EQ(ZentoCreditsAccountManager::resolvedGatewayURL(" https://override.test/ "), "https://override.test");
    // Slashes are trimmed at both ends, and the text need not be a full URL.
    EXPECT_EQ(ZentoCreditsAccountManager::resolvedGatewayURL("/relative/"), "relative");

    // The key follows the address in force at each operation.
    auto subject = manager(home / "a", std::nullopt, std::nullopt);
    runAwaitable(subject->saveToken("env-token"));
    EXPECT_TRUE(readJSON(home / "a" / "account.json").contains("account-token https://env.test"));
}

TEST_F(AccountFile, AppHeaderAndPortalPages) {
    // Shape "<name>/<version> <system>", naming the system the program runs on.
    EXPECT_TRUE(RE2::FullMatch(ZentoCreditsAccountManager::currentAppHeader(), R"([^/]+/\S+ Linux)"))
        << ZentoCreditsAccountManager::currentAppHeader();
    // Turkish has its own page names at the root; the other languages tried here, German included,
    // get the English pages under /en.
    EXPECT_EQ(ZentoCreditsAccountManager::topUpURL("https://portal.test/", ZentoLanguage::tr),
              "https://portal.test/kredi");
    EXPECT_EQ(ZentoCreditsAccountManager::topUpURL("https://portal.test", ZentoLanguage::de),
              "https://portal.test/en/credits");
    EXPECT_EQ(ZentoCreditsAccountManager::budgetsURL("https://portal.test//", ZentoLanguage::tr),
              "https://portal.test/kullanim");
    EXPECT_EQ(ZentoCreditsAccountManager::budgetsURL("https://portal.test", ZentoLanguage::en),
              "https://portal.test/en/usage");
    // With no portal address there is no page to link to, so the result is empty instead of a bare
    // path.
    EXPECT_EQ(ZentoCreditsAccountManager::topUpURL("", ZentoLanguage::en), std::nullopt);
}
