/*
 * Checks the step that merges selected candidates and parked folders into the sites and folders
 * already registered. The site tests describe candidates by short specs, build existing sites with
 * telltale values, run the merge and compare the resulting list, the counters, the added TLDs and
 * the domains that need a certificate. Matching goes by domain first and by folder second, and the
 * options decide whether a match is updated or skipped. Site paths here need not exist; only the
 * parked-folder test makes real directories.
 */
#include "ZentoQuarnCore/Services/EnvironmentImporterService.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace zentoquarn;
using zentotest::TempDir;

namespace {

using Service = EnvironmentImporterService;

// The default root is the same /srv/shop that some registered sites use, so a spec that leaves it
// out can match such a site by folder.
struct CandidateSpec {
    std::string domain;
    std::string root = "/srv/shop";
    SiteServingKind kind = SiteServingKind::php;
    bool https = false;
    std::optional<std::string> proxy = std::nullopt;
    std::optional<std::string> php = std::nullopt;
    std::optional<DetectedEnvDatabase> database = std::nullopt;
};

// The name ends at the first dot and the TLD starts after the last, so shop.my_tld gives shop and
// my_tld. A domain without a dot gets an empty TLD.
ImportedSiteCandidate candidate(const CandidateSpec& spec) {
    const auto dot = spec.domain.rfind('.');
    return ImportedSiteCandidate({.source = ExternalEnvironmentSource::laravelHerd,
                                  .name = spec.domain.substr(0, spec.domain.find('.')),
                                  .domain = spec.domain,
                                  .tld = dot == std::string::npos ? "" : spec.domain.substr(dot + 1),
                                  .rootPath = spec.root,
                                  .documentRoot = spec.root + "/public",
                                  .kind = spec.kind,
                                  .framework = DetectedFramework::laravel,
                                  .proxyTargetURL = spec.proxy,
                                  .httpsEnabled = spec.https,
                                  .phpVersionHint = spec.php,
                                  .detectedDatabase = spec.database,
                                  .pathExists = true,
                                  .originNote = "Linked site"});
}

// Fills the proxy, PHP path and database with values the candidates here do not carry, so a kept
// field can be told from a replaced one. Pass a domain with a dot: without one, npos + 1 wraps to
// 0 and the whole domain becomes the TLD.
LocalSite registered(std::string domain, std::string root) {
    const auto dot = domain.rfind('.');
    return LocalSite::make({.name = "Registered",
                            .domain = domain,
                            .tld = domain.substr(dot + 1),
                            .aliases = {"www." + domain},
                            .rootPath = root,
                            .documentRoot = root,
                            .kind = SiteServingKind::staticFiles,
                            .framework = DetectedFramework::staticHTML,
                            .proxyTargetURL = "http://127.0.0.1:9999",
                            .phpBinaryPath = "/old/php",
                            .detectedDatabase = DetectedEnvDatabase{"mysql", "127.0.0.1", 3306, "old", "root", {}}});
}

// The fixed true switches the import of parked folders on; the last flag lets matched sites be
// updated instead of skipped.
EnvironmentImportOptions options(ImportTLDMode tld = ImportTLDMode::preserveOriginal,
                                 ImportHTTPSMode https = ImportHTTPSMode::preserveOriginal, bool update = false) {
    return {tld, https, true, update};
}

// Leaves both folder lists empty so that only sites are merged. The primary TLD is test, which
// also counts as already known and so is not reported as added.
EnvironmentImportMergeResult mergeSites(const std::vector<CandidateSpec>& specs, const std::vector<LocalSite>& existing,
                                        const EnvironmentImportOptions& opts,
                                        const std::vector<PHPRuntimeInfo>& runtimes = {}) {
    std::vector<ImportedSiteCandidate> candidates;
    for (const auto& spec : specs) {
        candidates.push_back(candidate(spec));
    }
    return Service::merge(candidates, {}, existing, {}, opts, "test", {"test", "zento"}, runtimes);
}

std::vector<std::string> domains(const std::vector<LocalSite>& sites) {
    std::vector<std::string> result;
    for (const auto& site : sites) {
        result.push_back(site.domain);
    }
    return result;
}

} // namespace

TEST(ImportMerge, TLDModesAndAddedTLDs) {
    auto converted = mergeSites({{.domain = "shop.local"}}, {}, options(ImportTLDMode::convertToPrimaryTLD));
    EXPECT_EQ(domains(converted.sites), std::vector<std::string>{"shop.test"});
    EXPECT_TRUE(converted.addedTLDs.empty());

    // blog.dev precedes shop.local though it was passed second: sites and added TLDs both come
    // back sorted.
    auto kept = mergeSites({{.domain = "shop.local"}, {.domain = "blog.dev", .root = "/srv/blog"}}, {}, options());
    EXPECT_EQ(domains(kept.sites), (std::vector<std::string>{"blog.dev", "shop.local"}));
    EXPECT_EQ(kept.addedTLDs, (std::vector<std::string>{"dev", "local"}));

    // An underscore cannot stand in a TLD, so my_tld is turned into the label my-tld and the
    // primary TLD is appended.
    auto invalid = mergeSites({{.domain = "shop.my_tld"}}, {}, options());
    EXPECT_EQ(domains(invalid.sites), std::vector<std::string>{"shop.my-tld.test"});
}

TEST(ImportMerge, HTTPSModesNeverLeaveAnHSTSTLDOnPlainHTTP) {
    // Browsers hold .dev to HTTPS through their built-in HSTS list, so a.dev keeps HTTPS even with
    // disableForAll and still needs a certificate, while b.test drops to HTTP.
    auto disabled = mergeSites({{.domain = "a.dev", .root = "/a", .https = true}, {.domain = "b.test", .root = "/b", .https = true}},
                               {}, options(ImportTLDMode::preserveOriginal, ImportHTTPSMode::disableForAll));
    EXPECT_TRUE(disabled.sites[0].httpsEnabled);
    EXPECT_FALSE(disabled.sites[1].httpsEnabled);
    EXPECT_EQ(disabled.httpsSiteDomainsToMint, std::vector<std::string>{"a.dev"});

    // old.test is already registered and updating is off, so it is skipped and no certificate is
    // asked for on its behalf.
    auto enabled = mergeSites({{.domain = "new.test", .root = "/new"}, {.domain = "old.test", .root = "/old"}},
                              {registered("old.test", "/elsewhere")},
                              options(ImportTLDMode::preserveOriginal, ImportHTTPSMode::enableForAll));
    EXPECT_EQ(enabled.httpsSiteDomainsToMint, std::vector<std::string>{"new.test"});
    EXPECT_EQ(enabled.skippedSiteCount, 1);
}

TEST(ImportMerge, UpdatesMatchedSitesInPlaceKeepingIdentityAndUnknownFields) {
    const LocalSite old = registered("Shop.Test", "/srv/shop");
    const std::vector<PHPRuntimeInfo> runtimes = {
        {"8.3.1", "8.3", "/usr/bin/php8.3", RuntimeSourceKind::system, std::nullopt, {}, std::nullopt}};

    // This match is by domain. The document root moves but the root path stays, and since no
    // runtime fits 7.4 and the candidate has no database, the old PHP path and database survive.
    auto updated = mergeSites({{.domain = "shop.test", .root = "/srv/moved", .php = "7.4"}}, {old},
                              options(ImportTLDMode::preserveOriginal, ImportHTTPSMode::preserveOriginal, true), runtimes);
    ASSERT_EQ(updated.sites.size(), 1u);
    const LocalSite& site = updated.sites[0];
    EXPECT_EQ(updated.updatedSiteCount, 1);
    EXPECT_EQ(site.id, old.id);
    EXPECT_EQ(site.name, "Registered");
    EXPECT_EQ(site.aliases, old.aliases);
    EXPECT_EQ(site.rootPath, "/srv/shop");
    EXPECT_EQ(site.documentRoot, "/srv/moved/public");
    EXPECT_EQ(site.kind, SiteServingKind::php);
    EXPECT_EQ(site.proxyTargetURL, old.proxyTargetURL);
    EXPECT_EQ(site.phpBinaryPath, "/old/php");
    EXPECT_EQ(site.detectedDatabase, old.detectedDatabase);

    // Here the domain differs and the folder matches, the closing slash notwithstanding, so the
    // site is renamed but keeps its id. The 8.3 hint now finds a runtime and replaces the PHP
    // path.
    auto byFolder = mergeSites({{.domain = "renamed.test", .root = "/srv/shop/", .php = "8.3"}}, {old},
                               options(ImportTLDMode::preserveOriginal, ImportHTTPSMode::preserveOriginal, true), runtimes);
    EXPECT_EQ(domains(byFolder.sites), std::vector<std::string>{"renamed.test"});
    EXPECT_EQ(byFolder.sites[0].phpBinaryPath, "/usr/bin/php8.3");
    EXPECT_EQ(byFolder.sites[0].id, old.id);

    auto skipped = mergeSites({{.domain = "renamed.test"}}, {old}, options());
    EXPECT_EQ(skipped.skippedSiteCount, 1);
    EXPECT_EQ(skipped.sites, std::vector<LocalSite>{old});

    // A proxy is not matched by folder: its root is the default /srv/shop too, yet it is added as
    // a new site.
    auto proxy = mergeSites({{.domain = "api.test", .kind = SiteServingKind::reverseProxy, .proxy = "http://127.0.0.1:3000"}},
                            {old}, options());
    EXPECT_EQ(domains(proxy.sites), (std::vector<std::string>{"api.test", "shop.test"}));
    EXPECT_EQ(proxy.sites[0].proxyTargetURL, "http://127.0.0.1:3000");
}

TEST(ImportMerge, ADomainMatchWinsOverAFolderMatchSoNoDomainIsRepeated) {
    // The folder's site comes first, the domain's site second.
    const std::vector<LocalSite> existing = {registered("a.test", "/srv/shop"), registered("shop.test", "/srv/other")};
    // Taking the folder match would rename a.test to shop.test and leave two sites with that
    // domain; the second site is updated instead.
    auto result = mergeSites({{.domain = "shop.test", .root = "/srv/shop"}}, existing,
                             options(ImportTLDMode::preserveOriginal, ImportHTTPSMode::preserveOriginal, true));
    EXPECT_EQ(domains(result.sites), (std::vector<std::string>{"a.test", "shop.test"}));
    EXPECT_EQ(result.sites[1].id, existing[1].id);
    EXPECT_EQ(result.sites[1].documentRoot, "/srv/shop/public");
    EXPECT_EQ(result.updatedSiteCount, 1);
}

TEST(ImportMerge, RepeatedCandidatesAndNewSiteFields) {
    // The proxy target is dropped because the site is served as PHP. The second candidate repeats
    // a domain the merge has just added, so it is skipped and the root stays /one.
    auto result = mergeSites({{.domain = "shop.test", .root = "/one", .proxy = "http://ignored"},
                              {.domain = "shop.test", .root = "/two"}},
                             {}, options());
    ASSERT_EQ(result.sites.size(), 1u);
    EXPECT_EQ(result.addedSiteCount, 1);
    EXPECT_EQ(result.skippedSiteCount, 1);
    const LocalSite& site = result.sites[0];
    EXPECT_EQ(site.proxyTargetURL, std::nullopt);
    EXPECT_TRUE(site.aliases.empty());
    EXPECT_TRUE(site.isEnabled);
    EXPECT_FALSE(site.isParked);
    EXPECT_EQ(site.rootPath, "/one");
}

TEST(ImportMerge, ParkedFoldersAreAddedOnceAndOnlyWhenTheyExist) {
    TempDir folders;
    std::filesystem::create_directories(folders / "Sites");
    std::filesystem::create_directories(folders / "Known");
    const ParkedFolder known{.id = {}, .path = (folders / "Known/").string(), .addedAt = {}, .lastScannedAt = {},
                             .discoveredCount = 1};
    // Of the four, one is new: the second repeats Sites with a closing slash, the third is already
    // registered under a path with a slash, and the fourth does not exist on disk.
    const std::vector<ImportedParkedFolderCandidate> selected = {
        {ExternalEnvironmentSource::laravelValet, (folders / "Sites").string(), true, 3},
        {ExternalEnvironmentSource::laravelHerd, (folders / "Sites/").string(), true, 3},
        {ExternalEnvironmentSource::laravelValet, (folders / "Known").string(), true, 1},
        {ExternalEnvironmentSource::laravelValet, (folders / "Gone").string(), false, 0},
    };
    auto merged = Service::merge({}, selected, {}, {known}, options(), "test", {"test"}, {});
    ASSERT_EQ(merged.parkedFolders.size(), 2u);
    EXPECT_EQ(merged.parkedFolders[0], known);
    EXPECT_EQ(merged.parkedFolders[1].path, (folders / "Sites").string());
    EXPECT_EQ(merged.parkedFolders[1].discoveredCount, 3);
    EXPECT_EQ(merged.addedFolderCount, 1);

    auto off = Service::merge({}, selected, {}, {known}, {ImportTLDMode::preserveOriginal,
                                                          ImportHTTPSMode::preserveOriginal, false, false},
                              "test", {"test"}, {});
    EXPECT_EQ(off.parkedFolders, std::vector<ParkedFolder>{known});
    EXPECT_EQ(off.addedFolderCount, 0);
}
