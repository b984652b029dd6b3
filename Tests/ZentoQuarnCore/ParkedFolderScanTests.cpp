#include "Support/TestSupport.hpp"
#include "ZentoQuarnCore/SiteLists.hpp"
#include "ZentoQuarnCore/Services/SiteRegistryStore.hpp"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace zentoquarn;
using zentotest::TempDir;
using zentotest::writeFile;
namespace fs = std::filesystem;

namespace {

// Root reads every folder whatever its mode; for as long as this lives, the
// calling thread loses that override so that a folder without permissions is
// as unreadable to it as to any user.
class WithoutFileAccessOverride {
public:
    WithoutFileAccessOverride() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        ::syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ::syscall(SYS_capset, &header_, reduced);
    }
    ~WithoutFileAccessOverride() { ::syscall(SYS_capset, &header_, saved_); }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
};

ParkedFolder parked(const fs::path& path) {
    return ParkedFolder{.path = path.string(), .addedAt = std::chrono::system_clock::now(), .discoveredCount = 0};
}

const LocalSite* findByRoot(const std::vector<LocalSite>& sites, const fs::path& root) {
    for (const auto& s : sites) {
        if (s.rootPath == root.string()) {
            return &s;
        }
    }
    return nullptr;
}

} // namespace

TEST(ParkedFolderScan, MakesSitesForProjectFoldersOnlyInNameOrder) {
    TempDir dir;
    const auto sites = dir / "Sites";
    for (const char* folder : {"beta", "Alpha", ".hidden", "node_modules", "build", "vendor", "tmp", "DerivedData",
                               "__pycache__", ".build", ".git"}) {
        fs::create_directories(sites / folder);
    }
    writeFile(sites / "notes.txt", "");
    fs::create_directory_symlink(sites / "beta", sites / "linked-beta");
    writeFile(sites / "Alpha/artisan", "");
    fs::create_directories(sites / "Alpha/public");

    SiteRegistryStore store(dir / "store");
    const auto folder = parked(sites);
    const auto result = store.scanParkedFolders({folder}, {}, "Test", false);

    ASSERT_EQ(result.sites.size(), 2u);
    const LocalSite& alpha = result.sites[0];
    EXPECT_EQ(alpha.name, "Alpha");
    EXPECT_EQ(alpha.domain, "alpha.test");
    EXPECT_EQ(alpha.tld, "test");
    EXPECT_EQ(alpha.rootPath, (sites / "Alpha").string());
    EXPECT_EQ(alpha.documentRoot, (sites / "Alpha/public").string());
    EXPECT_EQ(alpha.framework, DetectedFramework::laravel);
    EXPECT_EQ(alpha.kind, SiteServingKind::php);
    EXPECT_TRUE(alpha.isParked);
    EXPECT_EQ(alpha.parkedFolderID, folder.id);
    EXPECT_FALSE(alpha.httpsEnabled);
    EXPECT_TRUE(alpha.isEnabled);
    EXPECT_EQ(result.sites[1].domain, "beta.test");

    ASSERT_EQ(result.updatedFolders.size(), 1u);
    EXPECT_EQ(result.updatedFolders[0].discoveredCount, 2);
    EXPECT_TRUE(result.updatedFolders[0].lastScannedAt);
    EXPECT_EQ(result.updatedFolders[0].id, folder.id);
}

TEST(ParkedFolderScan, LinkedRootsAndEarlierFoldersClaimPaths) {
    TempDir dir;
    for (const char* folder : {"A/one", "A/two", "B/two", "B/three"}) {
        fs::create_directories(dir / folder);
    }
    LocalSite linked = LocalSite::make({.name = "One", .domain = "custom.test", .rootPath = (dir / "A/./one/").string(),
                                        .documentRoot = (dir / "A/one").string()});
    const auto folderA = parked(dir / "A");
    const auto folderAAgain = parked(dir / "A/");
    const auto folderB = parked(dir / "B");

    SiteRegistryStore store(dir / "store");
    const auto result = store.scanParkedFolders({folderA, folderAAgain, folderB}, {linked}, "test", false);

    EXPECT_EQ(domainsOf(result.sites), (std::vector<std::string>{"custom.test", "three.test", "two.test", "two.test"}));
    EXPECT_EQ(result.sites[0], linked);
    EXPECT_EQ(findByRoot(result.sites, dir / "A/two")->parkedFolderID, folderA.id);
    EXPECT_EQ(findByRoot(result.sites, dir / "B/two")->parkedFolderID, folderB.id);
    EXPECT_EQ(result.updatedFolders[0].discoveredCount, 1);
    EXPECT_EQ(result.updatedFolders[1].discoveredCount, 0);
    EXPECT_EQ(result.updatedFolders[2].discoveredCount, 2);
}

TEST(ParkedFolderScan, RescanKeepsSiteIdentityAndRefreshesDetection) {
    TempDir dir;
    fs::create_directories(dir / "Sites/blog");
    fs::create_directories(dir / "Sites/gone");
    SiteRegistryStore store(dir / "store");
    const auto folder = parked(dir / "Sites");
    auto first = store.scanParkedFolders({folder}, {}, "test", false).sites;
    ASSERT_EQ(first.size(), 2u);
    LocalSite& blog = first[0];
    blog.domain = "my-blog.test";
    blog.aliases = {"www.my-blog.test"};
    blog.httpsEnabled = true;
    blog.kind = SiteServingKind::reverseProxy;
    blog.phpBinaryPath = "/usr/bin/php";

    writeFile(dir / "Sites/blog/wp-config.php", "");
    writeFile(dir / "Sites/blog/.env", "DB_CONNECTION=mysql\n");
    fs::remove(dir / "Sites/gone");
    const auto second = store.scanParkedFolders({folder}, first, "dev", true);

    ASSERT_EQ(second.sites.size(), 1u);
    LocalSite expected = blog;
    expected.framework = DetectedFramework::wordpress;
    expected.detectedDatabase = DetectedEnvDatabase{"mysql", "127.0.0.1", 3306, "", "root", std::nullopt};
    EXPECT_EQ(second.sites[0], expected);
    EXPECT_EQ(second.updatedFolders[0].discoveredCount, 1);
}

TEST(ParkedFolderScan, HTTPSForNewSitesFollowsTheSettingOrAnHSTSTLD) {
    TempDir dir;
    fs::create_directories(dir / "Sites/app");
    SiteRegistryStore store(dir / "store");
    const auto folder = parked(dir / "Sites");
    const struct {
        const char* tld;
        bool httpsByDefault;
        bool https;
        const char* domain;
    } cases[] = {{"dev", false, true, "app.dev"}, {"test", false, false, "app.test"},
                 {"test", true, true, "app.test"}, {"not valid", false, false, "app.test"}};
    for (const auto& c : cases) {
        const auto result = store.scanParkedFolders({folder}, {}, c.tld, c.httpsByDefault);
        ASSERT_EQ(result.sites.size(), 1u);
        EXPECT_EQ(result.sites[0].httpsEnabled, c.https) << c.tld;
        EXPECT_EQ(result.sites[0].domain, c.domain) << c.tld;
    }
}

TEST(ParkedFolderScan, AVanishedFolderDropsItsSitesAndCountsZero) {
    TempDir dir;
    fs::create_directories(dir / "Sites/one");
    SiteRegistryStore store(dir / "store");
    auto folder = parked(dir / "Sites");
    const auto first = store.scanParkedFolders({folder}, {}, "test", false);
    ASSERT_EQ(first.sites.size(), 1u);

    fs::remove_all(dir / "Sites");
    const auto second = store.scanParkedFolders(first.updatedFolders, first.sites, "test", false);
    EXPECT_TRUE(second.sites.empty());
    EXPECT_EQ(second.updatedFolders[0].discoveredCount, 0);
    EXPECT_TRUE(second.updatedFolders[0].lastScannedAt);
}

// A parked folder that is there but cannot be listed keeps its sites and its
// record as they were: losing the user's aliases, HTTPS switches and PHP
// choices because of a passing permission problem would be data loss.
TEST(ParkedFolderScan, AFolderThatCannotBeListedKeepsItsSites) {
    TempDir dir;
    fs::create_directories(dir / "Locked/shop");
    fs::create_directories(dir / "Open/news");
    SiteRegistryStore store(dir / "store");
    const auto locked = parked(dir / "Locked");
    const auto open = parked(dir / "Open");
    auto first = store.scanParkedFolders({locked, open}, {}, "test", false);
    ASSERT_EQ(first.sites.size(), 2u);
    LocalSite& shop = first.sites[1];
    ASSERT_EQ(shop.name, "shop");
    shop.aliases = {"www.shop.test"};
    shop.httpsEnabled = true;
    shop.phpBinaryPath = "/opt/php/bin/php";

    fs::create_directories(dir / "Open/zoo");
    fs::permissions(dir / "Locked", fs::perms::none);
    const auto second = [&] {
        WithoutFileAccessOverride asPlainUser;
        std::error_code listingError;
        fs::directory_iterator probe(dir / "Locked", listingError);
        EXPECT_TRUE(listingError) << "the locked folder can still be listed";
        return store.scanParkedFolders(first.updatedFolders, first.sites, "test", false);
    }();
    fs::permissions(dir / "Locked", fs::perms::owner_all);

    EXPECT_EQ(domainsOf(second.sites), (std::vector<std::string>{"news.test", "shop.test", "zoo.test"}));
    EXPECT_EQ(second.sites[1], shop);
    EXPECT_EQ(second.updatedFolders[0], first.updatedFolders[0]);
    EXPECT_EQ(second.updatedFolders[1].discoveredCount, 2);
}
