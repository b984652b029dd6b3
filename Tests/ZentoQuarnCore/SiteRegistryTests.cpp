/*
 * Checks the operations that turn a site registry and its settings into new ones: linking,
 * unlinking, parking, unparking and switching the primary TLD. Inputs stay unchanged and the new
 * state comes back in an outcome, so several tests pass one outcome's registry to the next call to
 * see what a repeat does. Only parking is given a store, and it scans real folders under a
 * temporary one.
 */
#include "Platform/FilePath.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoQuarnCore/SiteLists.hpp"
#include "ZentoQuarnCore/Services/SiteRegistry.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace zentoquarn;
using zentotest::TempDir;

namespace {

// The primary TLD is set here and not left to the defaults, because the expected domains are built
// on "test".
ZentoQuarnSettings settingsWith(std::vector<std::string> extraTLDs = {}, bool defaultHTTPS = false) {
    ZentoQuarnSettings settings;
    settings.primaryTLD = "test";
    settings.extraTLDs = std::move(extraTLDs);
    settings.defaultHTTPSEnabled = defaultHTTPS;
    return settings;
}

LocalSite siteAt(const std::string& domain, const std::string& root) {
    return LocalSite::make({.name = domain.substr(0, domain.find('.')), .domain = domain,
                            .tld = domain.substr(domain.rfind('.') + 1), .rootPath = root, .documentRoot = root});
}

// A project folder named `name` inside a temporary folder.
std::string projectFolder(const TempDir& base, const std::string& name) {
    const auto folder = base / name;
    std::filesystem::create_directories(folder);
    // Returned in standard form, since tests compare it as plain text with the paths the registry
    // stores.
    return platform::standardizedPath(folder.string());
}

// The fields up to defaultHTTPS are input and the rest is the expected result. Each has a default,
// so a case names only what it needs, and designated initializers must follow this order.
struct LinkCase {
    std::string label{};
    std::string folderName{};
    std::optional<std::string> name{};
    std::optional<std::string> tld{};
    std::vector<std::string> aliases{};
    bool https = false;
    bool defaultHTTPS = false;
    std::string domain{};
    bool httpsEnabled = false;
    std::vector<std::string> extraTLDs{};
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LinkCase. Failures then show the label instead of raw bytes.
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.label; }

class Link : public testing::TestWithParam<LinkCase> {};

} // namespace

TEST_P(Link, BuildsTheSiteAndTheTLDsItNeeds) {
    const LinkCase& c = GetParam();
    TempDir base;
    LinkRequest request{.folder = projectFolder(base, c.folderName), .name = c.name, .tld = c.tld,
                        .aliases = c.aliases, .https = c.https};
    // Starts from an empty registry and no extra TLDs, so one site and the listed extra TLDs are
    // all that may come out.
    const LinkOutcome linked = SiteRegistry::link(settingsWith({}, c.defaultHTTPS), {}, request);
    EXPECT_EQ(linked.site.domain, c.domain);
    // The name keeps its spelling while the domain gets the host form: the folder "My App" stays
    // the name beside my-app.test.
    EXPECT_EQ(linked.site.name, c.name.value_or(c.folderName));
    EXPECT_EQ(linked.site.rootPath, request.folder);
    EXPECT_EQ(linked.site.httpsEnabled, c.httpsEnabled);
    EXPECT_EQ(linked.settings.extraTLDs, c.extraTLDs);
    // With no extra TLDs at the start, a non-empty list is itself the change that must be
    // reported.
    EXPECT_EQ(linked.settingsChanged, !c.extraTLDs.empty());
    ASSERT_EQ(linked.registry.sites.size(), 1u);
    EXPECT_EQ(linked.registry.sites[0], linked.site);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Link,
    testing::Values(
        LinkCase{.label = "folder name becomes the host label", .folderName = "My App", .domain = "my-app.test"},
        LinkCase{.label = "dots in a given name stay, no extra TLD", .folderName = "b", .name = "blog.app",
                 .domain = "blog.app.test"},
        LinkCase{.label = "another TLD is added to the extra ones", .folderName = "shop", .tld = "lan",
                 .domain = "shop.lan", .extraTLDs = {"lan"}},
        LinkCase{.label = "an invalid TLD falls back to the primary one", .folderName = "shop", .tld = "bad tld",
                 .domain = "shop.test"},
        LinkCase{.label = "an alias under another TLD adds that TLD", .folderName = "shop",
                 .aliases = {"WWW.Shop.Zento", "shop.test"}, .domain = "shop.test", .extraTLDs = {"zento"}},
        LinkCase{.label = "a TLD browsers force onto HTTPS turns HTTPS on", .folderName = "shop", .tld = "dev",
                 .domain = "shop.dev", .httpsEnabled = true, .extraTLDs = {"dev"}},
        LinkCase{.label = "asked for HTTPS", .folderName = "shop", .https = true, .domain = "shop.test",
                 .httpsEnabled = true},
        LinkCase{.label = "HTTPS by default", .folderName = "shop", .defaultHTTPS = true, .domain = "shop.test",
                 .httpsEnabled = true}),
    [](const testing::TestParamInfo<LinkCase>& testCase) { return "case" + std::to_string(testCase.index); });

TEST(SiteRegistryLink, RelinkingKeepsIdPHPAndAliasesAndTurnsAParkedSiteIntoALinkedOne) {
    TempDir base;
    const std::string folder = projectFolder(base, "shop");
    // Every field that relinking keeps or resets gets a value other than its default, so a lost or
    // leftover one shows.
    LocalSite parked = siteAt("shop.test", folder);
    parked.isParked = true;
    parked.parkedFolderID = platform::UUID();
    parked.phpBinaryPath = "/usr/bin/php8.2";
    parked.aliases = {"www.shop.test"};
    parked.httpsEnabled = true;
    const LocalSite zed = siteAt("zed.test", "/p/zed");
    SiteRegistrySnapshot registry{.sites = {zed, parked}};

    // Same folder under a new name: the site is replaced in place, not added.
    const LinkOutcome renamed =
        SiteRegistry::link(settingsWith(), registry, {.folder = folder, .name = "store"});
    // The site was found by its folder, as neither its old name nor its old domain is in the
    // request. The list comes back sorted although zed stood first.
    EXPECT_EQ(domainsOf(renamed.registry.sites), (std::vector<std::string>{"store.test", "zed.test"}));
    const LocalSite& relinked = renamed.site;
    EXPECT_EQ(relinked.id, parked.id);
    EXPECT_EQ(relinked.phpBinaryPath, parked.phpBinaryPath);
    // The request has no aliases, which means keep the old ones, not clear them.
    EXPECT_EQ(relinked.aliases, parked.aliases);
    EXPECT_FALSE(relinked.isParked);
    EXPECT_FALSE(relinked.parkedFolderID);
    EXPECT_FALSE(relinked.httpsEnabled) << "HTTPS follows the options, not the old site";
    EXPECT_FALSE(renamed.settingsChanged);

    // New aliases replace the old ones; a proxy target makes a proxy site.
    const LinkOutcome proxied = SiteRegistry::link(
        settingsWith(), renamed.registry,
        {.folder = folder, .name = "store", .aliases = {"api.store.test"}, .proxyTargetURL = "http://127.0.0.1:5173"});
    EXPECT_EQ(proxied.registry.sites.size(), 2u);
    // Linked from the registry of the first outcome, so the ID has now survived two relinks.
    EXPECT_EQ(proxied.site.id, parked.id);
    EXPECT_EQ(proxied.site.aliases, std::vector<std::string>{"api.store.test"});
    EXPECT_EQ(proxied.site.kind, SiteServingKind::reverseProxy);
    EXPECT_EQ(proxied.site.proxyTargetURL, "http://127.0.0.1:5173");
}

TEST(SiteRegistryUnlink, ByNameOrDomainOrByFolder) {
    SiteRegistrySnapshot registry{.sites = {siteAt("blog.test", "/p/blog"), siteAt("shop.test", "/p/shop"),
                                            siteAt("blog.lan", "/p/blog2"), siteAt("zed.test", "/p/shop")}};
    // Only the name changes; the domain stays blog.lan. "BLOG" below must therefore match two
    // names without regard to case.
    registry.sites[2].name = "Blog";

    const UnlinkOutcome byName = SiteRegistry::unlinkNamed(registry, "BLOG");
    EXPECT_EQ(byName.removedCount, 2u);
    EXPECT_EQ(domainsOf(byName.registry.sites), (std::vector<std::string>{"shop.test", "zed.test"}));

    EXPECT_EQ(SiteRegistry::unlinkNamed(registry, "Shop.Test").removedCount, 1u);
    EXPECT_EQ(SiteRegistry::unlinkNamed(registry, "www.shop.test").removedCount, 0u) << "aliases are not names";

    // Works on the same registry as the calls above. It still finds both shop.test and zed.test in
    // /p/shop, because the earlier unlinks returned changed copies.
    const UnlinkOutcome byFolder = SiteRegistry::unlinkFolder(registry, "/p/shop");
    EXPECT_EQ(byFolder.removedCount, 2u);
    // Unlinking keeps the order of what remains; sorted by domain, blog.lan would come first.
    EXPECT_EQ(domainsOf(byFolder.registry.sites), (std::vector<std::string>{"blog.test", "blog.lan"}));
}

TEST(SiteRegistryPark, ParkingTwiceAddsOneFolderAndUnparkingKeepsLinkedSites) {
    TempDir base;
    const std::string parkedRoot = projectFolder(base, "Sites");
    projectFolder(base, "Sites/alpha");
    projectFolder(base, "Sites/beta");
    // This folder lies inside the parked one but is linked already, so the scan must not add a
    // second site for it.
    const std::string linkedFolder = projectFolder(base, "Sites/linked");
    // The store's folder sits beside Sites and not in it, or the scan would come across it as
    // another project.
    SiteRegistryStore store(base / "registry");
    SiteRegistrySnapshot registry{.sites = {siteAt("linked.test", linkedFolder)}};

    SiteRegistrySnapshot parked = SiteRegistry::park(store, settingsWith(), registry, parkedRoot);
    // Parks the same path again on top of the first result: the folder must not be listed twice,
    // nor its sites.
    parked = SiteRegistry::park(store, settingsWith(), parked, parkedRoot);
    ASSERT_EQ(parked.parkedFolders.size(), 1u);
    EXPECT_EQ(parked.parkedFolders[0].path, parkedRoot);
    EXPECT_EQ(domainsOf(parked.sites), (std::vector<std::string>{"alpha.test", "beta.test", "linked.test"}));

    const UnparkOutcome unparked = SiteRegistry::unpark(parked, parkedRoot);
    EXPECT_TRUE(unparked.wasParked);
    EXPECT_TRUE(unparked.registry.parkedFolders.empty());
    // alpha and beta go with the folder that brought them in. linked.test stays, although its
    // files are in that folder too.
    EXPECT_EQ(domainsOf(unparked.registry.sites), std::vector<std::string>{"linked.test"});

    const UnparkOutcome notParked = SiteRegistry::unpark(unparked.registry, parkedRoot);
    EXPECT_FALSE(notParked.wasParked);
    // Unparking a folder that is not parked reports so and returns an equal registry.
    EXPECT_EQ(notParked.registry, unparked.registry);
}

TEST(SiteRegistryTLDSwitch, MovesSitesAndKeepsTheOldTLDServedWhenNeeded) {
    const std::vector<LocalSite> sites = {siteAt("api.test", "/p/api"), siteAt("api.zento", "/p/api2"),
                                          siteAt("blog.test", "/p/blog")};

    // api.test cannot become api.zento (taken): it stays, so *.test stays served.
    const TLDSwitchOutcome moved = SiteRegistry::switchPrimaryTLD(settingsWith({"zento"}), sites, "zento", true, false);
    ASSERT_TRUE(moved.migration);
    // Only blog.test moves. The new primary TLD also leaves the extra list, where test takes its
    // place.
    EXPECT_EQ(moved.migration->migratedCount, 1);
    EXPECT_EQ(moved.settings.primaryTLD, "zento");
    EXPECT_EQ(moved.settings.extraTLDs, std::vector<std::string>{"test"});

    const TLDSwitchOutcome unmoved = SiteRegistry::switchPrimaryTLD(settingsWith(), sites, "lan", false, false);
    EXPECT_FALSE(unmoved.migration);
    // Without a migration and with the last argument false, the old TLD is dropped even though
    // sites still use it.
    EXPECT_TRUE(unmoved.settings.extraTLDs.empty());
    EXPECT_FALSE(unmoved.settings.defaultHTTPSEnabled);

    // Here the TLD is dev and the last argument is true: test stays as an extra one, and the HTTPS
    // server and HTTPS by default are both switched on.
    const TLDSwitchOutcome kept = SiteRegistry::switchPrimaryTLD(settingsWith(), sites, "dev", false, true);
    EXPECT_EQ(kept.settings.extraTLDs, std::vector<std::string>{"test"});
    EXPECT_TRUE(kept.settings.enableHTTPSServer);
    EXPECT_TRUE(kept.settings.defaultHTTPSEnabled);
}
