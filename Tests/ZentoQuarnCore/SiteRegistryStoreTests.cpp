/*
 * Runs the registry store against real files in temporary folders, then the TLD migration on site
 * lists in memory. A load records whether the file on disk could be read, and a later save by the
 * same store is refused while that record says no, so the refusal tests load first and save
 * afterwards. The sites file and the settings file keep separate records. The migration is a
 * static function from one list to another, so its tests need neither a store nor a disk.
 */
#include "Support/TestSupport.hpp"
#include "ZentoQuarnCore/SiteLists.hpp"
#include "ZentoQuarnCore/Services/SiteRegistryStore.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zentoquarn;
using nlohmann::json;
using zentotest::readFile;
using zentotest::TempDir;
using zentotest::writeFile;

namespace {

// The name is the text before the first dot and the TLD the text after the last one: "blog.test"
// gives "blog" and "test". A domain without a dot would become both name and TLD. Tests that need
// the two to disagree with the domain overwrite the fields afterwards.
LocalSite site(const std::string& domain, const std::string& root = "/p/x") {
    return LocalSite::make({.name = domain.substr(0, domain.find('.')), .domain = domain,
                            .tld = domain.substr(domain.rfind('.') + 1), .rootPath = root, .documentRoot = root});
}

// Builds the text without the store, so loading is tested apart from what the store itself writes.
// A count of 2 gives s0.test and s1.test, both in /p/s: a shared folder does not make a file
// unreadable.
std::string goodSitesFile(int count) {
    json sites = json::array();
    for (int i = 0; i < count; ++i) {
        // Appended, not "s" + a temporary: GCC 12 warns falsely of an overlapping copy there.
        const std::string name = std::string("s").append(std::to_string(i));
        sites.push_back({{"name", name},
                         {"domain", name + ".test"},
                         {"rootPath", "/p/s"},
                         {"documentRoot", "/p/s"},
                         {"kind", "php"}});
    }
    return json{{"schemaVersion", 1}, {"updatedAt", "2026-01-01T00:00:00Z"}, {"parkedFolders", json::array()},
                {"sites", sites}}
        .dump(2);
}

} // namespace

TEST(SiteRegistryStore, DefaultFolderIsTheProductFolderInTheUsersDataFolder) {
    // Set before the store is built, so the default folder comes from these values and not from
    // the account that runs the tests. With no value for XDG_DATA_HOME, the usual .local/share
    // under HOME applies.
    zentotest::ScopedEnvironment env({{"HOME", "/home/ada"}, {"XDG_DATA_HOME", std::nullopt}});
    SiteRegistryStore store;
    EXPECT_EQ(store.baseDirectory(), "/home/ada/.local/share/Kelvane/ZentoQuarn");
    EXPECT_EQ(store.sitesFileURL(), "/home/ada/.local/share/Kelvane/ZentoQuarn/sites.json");
    EXPECT_EQ(store.settingsFileURL(), "/home/ada/.local/share/Kelvane/ZentoQuarn/settings.json");
}

TEST(SiteRegistryStore, WithoutAFolderLoadsEmptyAndSaveCreatesIt) {
    TempDir dir;
    SiteRegistryStore store(dir / "a/b/ZentoQuarn");
    // A missing file has to count as an empty registry and not as an unreadable one, or the first
    // save on a new machine would be refused.
    const auto snapshot = store.loadRegistry();
    EXPECT_EQ(snapshot.schemaVersion, 1);
    EXPECT_TRUE(snapshot.sites.empty() && snapshot.parkedFolders.empty());
    EXPECT_FALSE(store.sitesFileUnreadable());
    EXPECT_EQ(store.loadSettings(), ZentoQuarnSettings::defaults());

    store.saveRegistry({site("blog.test")}, {});
    store.saveSettings(ZentoQuarnSettings::make({.primaryTLD = "dev"}));
    EXPECT_EQ(domainsOf(store.loadRegistry().sites), std::vector<std::string>{"blog.test"});
    EXPECT_EQ(store.loadSettings().primaryTLD, "dev");
}

TEST(SiteRegistryStore, WrittenFileIsPrettySortedAndReadsBack) {
    TempDir dir;
    SiteRegistryStore store(dir.path());
    // 1767225600 is 2026-01-01T00:00:00Z in Unix seconds. The folder is compared as a whole after
    // reading back, so the stored form must keep this time to the second.
    const ParkedFolder folder{.path = "/srv/sites", .addedAt = std::chrono::sys_seconds(std::chrono::seconds(1767225600)),
                              .discoveredCount = 0};
    LocalSite blog = site("blog.test", "/srv/sites/blog");
    blog.proxyTargetURL = "http://127.0.0.1:3000/";
    store.saveRegistry({blog}, {folder});

    const std::string text = readFile(store.sitesFileURL());
    // Top-level keys in alphabetical order, one per line, and each site's keys sorted.
    EXPECT_TRUE(RE2::PartialMatch(text, R"(^\{\n  "parkedFolders": \[\n(?s:.*)\n  "schemaVersion": 1,\n  "sites": \[)"))
        << text;
    // Without multi-line mode, $ in RE2 matches only at the very end of the text, so "updatedAt"
    // must be the last key and nothing but an optional newline may follow the closing brace.
    EXPECT_TRUE(RE2::PartialMatch(text, R"(\n  "updatedAt": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"\n\}\n?$)")) << text;
    std::vector<std::string> siteKeys;
    const json written = json::parse(text);
    for (const auto& [key, value] : written["sites"][0].items()) {
        siteKeys.push_back(key);
    }
    EXPECT_TRUE(std::is_sorted(siteKeys.begin(), siteKeys.end()));
    // Compares offsets in the raw text, which shows the order the keys have on disk.
    EXPECT_LT(text.find("\"aliases\""), text.find("\"documentRoot\""));
    EXPECT_LT(text.find("\"documentRoot\""), text.find("\"proxyTargetURL\""));

    const auto loaded = store.loadRegistry();
    EXPECT_EQ(loaded.sites, std::vector<LocalSite>{blog});
    EXPECT_EQ(loaded.parkedFolders, std::vector<ParkedFolder>{folder});
}

TEST(SiteRegistryStore, ReadersAcceptEscapedSlashesAndAnySchemaVersion) {
    TempDir dir;
    SiteRegistryStore store(dir.path());
    // "\/" is a valid JSON escape for a plain slash, so the path must load as /p/a. The site has
    // no "kind" and the file has an unknown key, and neither makes it unreadable.
    writeFile(store.sitesFileURL(),
              R"({"schemaVersion": 7, "updatedAt": "2026-01-01T00:00:00Z", "parkedFolders": [], "future": true,
                  "sites": [{"name": "a", "domain": "a.test", "rootPath": "\/p\/a", "documentRoot": "\/p\/a"}]})");
    const auto loaded = store.loadRegistry();
    EXPECT_EQ(loaded.schemaVersion, 7);
    ASSERT_EQ(loaded.sites.size(), 1u);
    EXPECT_EQ(loaded.sites[0].rootPath, "/p/a");
    // A save writes the store's own format instead of carrying over what was loaded: version 7
    // becomes 1 and the unknown key is dropped.
    store.saveRegistry(loaded.sites, loaded.parkedFolders);
    const json rewritten = json::parse(readFile(store.sitesFileURL()));
    EXPECT_EQ(rewritten["schemaVersion"], 1);
    EXPECT_FALSE(rewritten.contains("future"));
}

// A stored file that cannot be read must survive, byte for byte, every later
// save in the same run; once it reads again, saving works again.
TEST(SiteRegistryStore, UnreadableFilesAreNeverOverwritten) {
    // One record out of 50 with an unknown kind makes the whole file unreadable. Loading the other
    // 49 would let the next save drop the bad one for good.
    const std::string oneBadSite = [] {
        json document = json::parse(goodSitesFile(50));
        document["sites"][17]["kind"] = "fastcgi";
        return document.dump(2);
    }();
    // Besides the bad record, the list has text that is not JSON, a document without its other
    // top-level keys, and a complete document with text after its end.
    const std::vector<std::string> badRegistries = {oneBadSite, "{not json", "", R"({"sites": []})",
                                                    goodSitesFile(1) + "trailing"};
    for (const auto& bad : badRegistries) {
        TempDir dir;
        SiteRegistryStore store(dir.path());
        writeFile(store.sitesFileURL(), bad);
        // The load must come first: it is what marks the file as unreadable for the save below.
        // The caller gets an empty list, not an exception.
        const auto loaded = store.loadRegistry();
        EXPECT_TRUE(loaded.sites.empty());
        EXPECT_TRUE(store.sitesFileUnreadable());
        try {
            store.saveRegistry({site("new.test")}, {});
            // Reached only if the save did not throw. A try block is used instead of EXPECT_THROW
            // because the error's kind and message are checked too.
            ADD_FAILURE() << "save over an unreadable file succeeded";
        } catch (const SiteRegistryStoreError& error) {
            EXPECT_EQ(error.kind(), SiteRegistryStoreError::Kind::unreadableFileLeftUnchanged);
            EXPECT_NE(std::string(error.what()).find("could not be read"), std::string::npos);
            EXPECT_NE(std::string(error.what()).find("left unchanged"), std::string::npos);
        }
        EXPECT_EQ(readFile(store.sitesFileURL()), bad);
        // The settings file is a separate matter.
        EXPECT_NO_THROW(store.saveSettings(ZentoQuarnSettings::defaults()));

        // The file is repaired behind the store's back. The same store object then loads it again,
        // which clears the mark and lets saves through.
        writeFile(store.sitesFileURL(), goodSitesFile(2));
        EXPECT_EQ(store.loadRegistry().sites.size(), 2u);
        EXPECT_FALSE(store.sitesFileUnreadable());
        EXPECT_NO_THROW(store.saveRegistry({site("new.test")}, {}));
    }

    // The settings follow the same rule with three kinds of damage: text that is not JSON, a port
    // above the limit of 65535, and a number given as a string. Loading falls back to the defaults
    // in memory while the file keeps its bytes, and the registry can still be saved.
    for (const std::string bad : {"port: 8080", R"({"httpPort": 70000})", R"({"httpPort": "8080"})"}) {
        TempDir dir;
        SiteRegistryStore store(dir.path());
        writeFile(store.settingsFileURL(), bad);
        EXPECT_EQ(store.loadSettings(), ZentoQuarnSettings::defaults());
        EXPECT_THROW(store.saveSettings(ZentoQuarnSettings::make({.primaryTLD = "dev"})), SiteRegistryStoreError);
        EXPECT_EQ(readFile(store.settingsFileURL()), bad);
        EXPECT_NO_THROW(store.saveRegistry({}, {}));
    }
}

TEST(SiteRegistryStore, UnreadableFileErrorsSayWhereTheFileBreaks) {
    TempDir dir;
    SiteRegistryStore store(dir.path());
    // Before any load there is nothing to report, so the error is empty.
    EXPECT_FALSE(store.sitesFileError());
    // A trailing comma on the third line.
    writeFile(store.sitesFileURL(), "{\n  \"sites\": [],\n  \"parkedFolders\": [],\n}\n");
    store.loadRegistry();
    const auto error = store.sitesFileError();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), SiteRegistryStoreError::Kind::unreadableFile);
    EXPECT_EQ(error->path(), store.sitesFileURL());
    EXPECT_TRUE(error->reason().starts_with("parse error at line 4, column 1: ")) << error->reason();
    // Both messages carry the same reason. The one recorded by the load ends at the reason, and
    // the one from a refused save adds that the file was left unchanged.
    EXPECT_EQ(std::string(error->what()), "The existing file " + store.sitesFileURL().string() + " could not be read (" +
                                              error->reason() + "). Repair or remove it, then try again.");
    try {
        store.saveRegistry({}, {});
        ADD_FAILURE() << "saved over an unreadable file";
    } catch (const SiteRegistryStoreError& refused) {
        EXPECT_EQ(std::string(refused.what()), "The existing file " + store.sitesFileURL().string() +
                                                   " could not be read (" + error->reason() +
                                                   "), so it was left unchanged. Repair or remove it, then try again.");
    }

    // A record that breaks its rules is named by what the rule says.
    writeFile(store.settingsFileURL(), R"({"httpPort": "8080"})");
    // This text is valid JSON, so the failure comes from the type of the value and there is no
    // line to name.
    store.loadSettings();
    ASSERT_TRUE(store.settingsFileError());
    EXPECT_FALSE(store.settingsFileError()->reason().empty());
    // nlohmann::json starts its messages with a tag such as "[json.exception.type_error.302]",
    // which must not reach the user.
    EXPECT_EQ(store.settingsFileError()->reason().find("[json.exception"), std::string::npos);
}

TEST(SiteRegistryStore, AFolderWhereTheFileShouldBeIsUnreadableAndAMissingFileClearsTheFlag) {
    TempDir dir;
    SiteRegistryStore store(dir.path());
    // Creates a folder at the very path of the sites file, so the path exists but has no content
    // to read. That must not pass for a missing file.
    std::filesystem::create_directories(store.sitesFileURL());
    store.loadRegistry();
    EXPECT_TRUE(store.sitesFileUnreadable());
    EXPECT_THROW(store.saveRegistry({}, {}), SiteRegistryStoreError);
    // The folder is empty, so a plain remove is enough. The mark goes only with the load that
    // follows, which finds no file.
    std::filesystem::remove(store.sitesFileURL());
    store.loadRegistry();
    EXPECT_FALSE(store.sitesFileUnreadable());
    EXPECT_NO_THROW(store.saveRegistry({}, {}));
}

TEST(SiteRegistryStore, WriteFailuresArePassedOn) {
    TempDir dir;
    // A regular file stands where a parent folder is needed, so creating the folder fails even for
    // root, which a permission bit would not ensure. The system's own error type must come
    // through, not the store's.
    writeFile(dir / "file", "x");
    SiteRegistryStore store(dir / "file/ZentoQuarn");
    EXPECT_THROW(store.saveRegistry({}, {}), std::filesystem::filesystem_error);
}

namespace {

// Whether another holder could take the lock file's flock right now.
bool lockIsFree(const std::filesystem::path& lockFile) {
    // Opened without O_CREAT, so a missing lock file reads as not free. An flock belongs to the
    // open file description, so this second open competes with the store's lock even inside one
    // process.
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // LOCK_NB makes a taken lock fail at once instead of blocking. If the probe does get the lock,
    // the close below gives it back.
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

} // namespace

TEST(SiteRegistryStore, UpdateLockIsAPrivateLockFileHeldUntilTheLastOwnerGoes) {
    TempDir dir;
    SiteRegistryStore store(dir / "a/ZentoQuarn");
    const auto lockFile = store.baseDirectory() / ".registry.lock";
    {
        auto lock = store.lockForUpdate();
        struct stat info {};
        ASSERT_EQ(::stat(lockFile.c_str(), &info), 0) << "the folder and the lock file are made on demand";
        // The mask removes the file type bits and keeps the permission, set-ID and sticky bits, so
        // the mode must be exactly read and write for the owner.
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_FALSE(lockIsFree(lockFile));

        // A moved lock stays held by its new owner.
        RegistryUpdateLock moved = std::move(lock);
        // The moved-from object is still alive at this point, and it must no longer have a say in
        // the lock.
        EXPECT_FALSE(lockIsFree(lockFile));
    }
    // Both lock objects are gone here. The file itself stays on disk, since the probe has to open
    // it to return true.
    EXPECT_TRUE(lockIsFree(lockFile));
    // Readers take no lock: loading while another holder has it does not wait.
    auto held = store.lockForUpdate();
    // A load that took the same flock would hang here, because held lives until the end of the
    // test.
    EXPECT_TRUE(store.loadRegistry().sites.empty());
}

TEST(SiteRegistryStore, UpdateLockFailsWhenTheFolderCannotBeMade) {
    TempDir dir;
    writeFile(dir / "file", "x");
    SiteRegistryStore store(dir / "file/ZentoQuarn");
    EXPECT_THROW((void)store.lockForUpdate(), std::filesystem::filesystem_error);
}

TEST(TLDMigration, MovesMatchingSitesAndSorts) {
    LocalSite blog = site("blog.test", "/p/blog");
    blog.aliases = {"www.blog.test"};
    LocalSite parked = site("alpha.test", "/p/alpha");
    parked.isParked = true;
    // Sites are matched by their TLD field, not by the ending of their domain, and the new domain
    // is built from the name: "My Shop" under shop.local becomes my-shop.dev.
    LocalSite shop = site("shop.local", "/p/shop");
    shop.tld = "test";
    shop.name = "My Shop";
    LocalSite other = site("zed.lan", "/p/zed");

    auto moved = SiteRegistryStore::migrateSitesTLD({blog, parked, shop, other}, "test", "dev", true, true, true);
    // blog, alpha and My Shop carry the TLD "test" and move; zed.lan does not. The result is
    // sorted by domain, although blog came first in the input.
    EXPECT_EQ(moved.migratedCount, 3);
    EXPECT_EQ(domainsOf(moved.sites), (std::vector<std::string>{"alpha.dev", "blog.dev", "my-shop.dev", "zed.lan"}));
    const LocalSite& movedBlog = moved.sites[1];
    EXPECT_EQ(movedBlog.tld, "dev");
    // The move to dev turns HTTPS on, while the aliases and the ID stay as they were.
    EXPECT_TRUE(movedBlog.httpsEnabled);
    EXPECT_EQ(movedBlog.aliases, std::vector<std::string>{"www.blog.test"});
    EXPECT_EQ(movedBlog.id, blog.id);
    EXPECT_EQ(moved.sites[3], other);

    // With the fifth argument false, the linked blog.test stays and only the parked site moves.
    // The last argument is true, yet lan does not turn HTTPS on as dev did.
    moved = SiteRegistryStore::migrateSitesTLD({blog, parked}, "test", "lan", true, false, true);
    EXPECT_EQ(moved.migratedCount, 1);
    EXPECT_EQ(domainsOf(moved.sites), (std::vector<std::string>{"alpha.lan", "blog.test"}));
    EXPECT_FALSE(moved.sites[0].httpsEnabled);

    LocalSite secure = site("blog.dev", "/p/b");
    secure.httpsEnabled = true;
    moved = SiteRegistryStore::migrateSitesTLD({secure}, "dev", "test", true, true, true);
    EXPECT_TRUE(moved.sites[0].httpsEnabled); // a move never switches HTTPS off
    moved = SiteRegistryStore::migrateSitesTLD({blog}, "test", "dev", true, true, false);
    // The same move to dev with the last argument false leaves HTTPS off.
    EXPECT_FALSE(moved.sites[0].httpsEnabled);
}

TEST(TLDMigration, ASiteWhoseNewDomainIsTakenStays) {
    const LocalSite api = site("api.test", "/p/api");
    const LocalSite taken = site("api.zento", "/p/api2");
    LocalSite aliased = site("web.lan", "/p/web");
    // An alias takes a name just as a domain does: web.zento belongs to web.lan, so web.test
    // cannot become it.
    aliased.aliases = {"web.zento"};
    const LocalSite web = site("web.test", "/p/web2");
    // Two sites of the old TLD that would both become shop.zento: the first wins.
    const LocalSite shop = site("shop.test", "/p/shop");
    LocalSite namedShop = site("store.local", "/p/store");
    namedShop.tld = "test";
    namedShop.name = "shop";
    const LocalSite free = site("blog.test", "/p/blog");

    auto moved =
        SiteRegistryStore::migrateSitesTLD({api, taken, aliased, web, shop, namedShop, free}, "test", "zento", true, true, true);
    // Only shop.test and blog.test move. The three others would each land on a name already in
    // use.
    EXPECT_EQ(moved.migratedCount, 2);
    EXPECT_EQ(domainsOf(moved.sites), (std::vector<std::string>{"api.test", "api.zento", "blog.zento", "shop.zento",
                                                                "store.local", "web.lan", "web.test"}));
    // Conflicts pair the current domain with the wanted one and follow the input order, unlike the
    // sorted site list.
    EXPECT_EQ(moved.conflicts, (std::vector<SiteRegistryStore::TLDMigrationConflict>{
                                   {"api.test", "api.zento"}, {"web.test", "web.zento"}, {"store.local", "shop.zento"}}));
    EXPECT_EQ(moved.sites[0].tld, "test");
}

TEST(TLDMigration, InvalidOrSameTLDChangesNothingAndKeepsOrder) {
    // Deliberately out of alphabetical order, so comparing whole lists also shows that a call
    // without effect does not sort.
    const std::vector<LocalSite> sites{site("zed.test"), site("alpha.test")};
    // Case, outer spaces and a leading "*." are dropped before comparing, so the first two are the
    // old TLD again. "bad tld" has a space inside and is not a valid one.
    for (const char* to : {"TEST", " *.test ", "bad tld", ""}) {
        const auto result = SiteRegistryStore::migrateSitesTLD(sites, "test", to, true, true, true);
        EXPECT_EQ(result.migratedCount, 0) << to;
        EXPECT_EQ(result.sites, sites) << to;
    }
    // An invalid old TLD stands for "test".
    EXPECT_EQ(SiteRegistryStore::migrateSitesTLD(sites, "no good", "dev", true, true, false).migratedCount, 2);
}
