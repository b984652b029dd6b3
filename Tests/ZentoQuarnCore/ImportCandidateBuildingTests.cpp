/*
 * Checks how virtual-host records, host names, PHP hints and project folders turn into import
 * candidates, and how repeated candidates are dropped. The tests call the importer's building
 * steps one at a time, on records made in memory and folders made in temporary directories. Tests
 * that build candidates without a folder first point HOME at a temporary directory, since such
 * sites are placed at the home folder. Order matters as much as content: scanned folders come back
 * sorted, and of two equal ids the earlier one must survive.
 */
#include "ZentoQuarnCore/Services/EnvironmentImporterService.hpp"

#include "Support/TestSupport.hpp"
#include "ZentoQuarnCore/ImportFixtureHome.hpp"

#include <gtest/gtest.h>

using namespace zentoquarn;
using zentotest::ScopedEnvironment;
using zentotest::TempDir;
using zentotest::writeFile;

namespace {

using Service = EnvironmentImporterService;

// Fills a host record by position, so the argument order here must follow the field order of
// ParsedVirtualHostRecord. A bare vhost(name, root) is a plain HTTP host with no proxy and no PHP
// hint.
ParsedVirtualHostRecord vhost(std::string name, std::optional<std::string> root, std::optional<std::string> proxy = {},
                              bool https = false, std::optional<std::string> php = {}) {
    return {std::move(name), std::move(root), std::move(proxy), https, std::move(php)};
}

PHPRuntimeInfo runtime(std::string version, std::string majorMinor, std::string path) {
    return {std::move(version), std::move(majorMinor), std::move(path), RuntimeSourceKind::homebrew, std::nullopt, {},
            std::nullopt};
}

using ImportHome = zentotest::ImportFixtureHome;

} // namespace

TEST(ImportCandidates, SplitsHostNamesIntoBaseAndTLD) {
    // A host is trimmed, loses its closing dot, is lowercased and is then cut at the last dot: "
    // My.App.Test. " gives my.app and test. An underscore is not accepted in a TLD, so shop.my_tld
    // stays whole as the base and takes the fallback. A fallback that is itself unusable gives way
    // to test.
    const std::vector<std::tuple<std::string, std::string, Service::DomainParts>> cases = {
        {" My.App.Test. ", "zento", {"my.app", "test"}},
        {"localhost", "zento", {"localhost", "zento"}},
        {"", "zento", {"site", "zento"}},
        {"shop.my_tld", "zento", {"shop.my_tld", "zento"}},
        {"shop", "not valid", {"shop", "test"}},
    };
    for (const auto& [host, fallback, expected] : cases) {
        EXPECT_EQ(Service::splitDomainAndTLD(host, fallback), expected) << host;
    }
}

TEST(ImportCandidates, MatchesPHPVersionHintsTextually) {
    const std::vector<PHPRuntimeInfo> runtimes = {runtime("8.3.4", "8.3", "/php83"), runtime("8.2.10", "8.2", "/php82")};
    // The hint 8 fits both runtimes and takes the first one listed, 8.3. The hint 8.2.1 is
    // satisfied by 8.2.10, so an exact version is not required, while a blank hint counts as no
    // hint.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
        {"8.2", "/php82"}, {"8", "/php83"}, {"8.2.1", "/php82"}, {"7.4", std::nullopt},
        {" 8.3\n", "/php83"}, {"  ", std::nullopt}, {std::nullopt, std::nullopt},
    };
    for (const auto& [hint, expected] : cases) {
        EXPECT_EQ(Service::matchPHPBinary(hint, runtimes), expected) << hint.value_or("<none>");
    }
}

TEST(ImportCandidates, ServedFolderInsideAProjectTakesTheProjectAsRoot) {
    ImportHome home;
    TempDir sites;
    std::filesystem::create_directories(sites / "shop/public");
    // Apart from their names, the empty artisan file is the only difference between the two trees,
    // and it is what makes shop a project whose root lies above public.
    writeFile(sites / "shop/artisan", "");
    std::filesystem::create_directories(sites / "plain/public");
    Service importer;

    auto shop = importer.buildCandidate(vhost("Shop.Test", (sites / "shop/public").string(), {}, true, "8.2"),
                                        ExternalEnvironmentSource::xampp, "test", "httpd-vhosts.conf");
    ASSERT_TRUE(shop);
    EXPECT_EQ(shop->rootPath(), (sites / "shop").string());
    EXPECT_EQ(shop->documentRoot(), (sites / "shop/public").string());
    EXPECT_EQ(shop->domain(), "shop.test");
    EXPECT_EQ(shop->name(), "shop");
    EXPECT_EQ(shop->framework(), DetectedFramework::laravel);
    EXPECT_EQ(shop->kind(), SiteServingKind::php);
    EXPECT_TRUE(shop->httpsEnabled());
    EXPECT_EQ(shop->phpVersionHint(), "8.2");
    EXPECT_TRUE(shop->pathExists());
    EXPECT_EQ(shop->originNote(), "httpd-vhosts.conf");

    auto plain = importer.buildCandidate(vhost("plain.test", (sites / "plain/public").string()),
                                         ExternalEnvironmentSource::xampp, "test", "x");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->rootPath(), (sites / "plain/public").string());

    // A root that does not exist still gives a candidate, marked as missing and typed as generic
    // PHP, because there are no files to detect a framework from.
    auto missing = importer.buildCandidate(vhost("gone.local", "/nowhere/gone"), ExternalEnvironmentSource::xampp,
                                           "test", "x");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->pathExists());
    EXPECT_EQ(missing->kind(), SiteServingKind::php);
    EXPECT_EQ(missing->framework(), DetectedFramework::genericPHP);
    EXPECT_EQ(missing->tld(), "local");
}

TEST(ImportCandidates, HostWithoutRootIsAProxyOrNothingNeverTheHomeFolder) {
    ImportHome home;
    Service importer;
    auto proxy = importer.buildCandidate(vhost("app.test", std::nullopt, "http://127.0.0.1:3000"),
                                         ExternalEnvironmentSource::homebrewWebServer, "test", "app.conf");
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->kind(), SiteServingKind::reverseProxy);
    EXPECT_EQ(proxy->framework(), DetectedFramework::vite);
    EXPECT_EQ(proxy->proxyTargetURL(), "http://127.0.0.1:3000");
    EXPECT_TRUE(proxy->pathExists());

    // With neither a folder nor a proxy there is nothing to serve, so no candidate comes back
    // rather than one rooted at the home folder.
    EXPECT_FALSE(importer.buildCandidate(vhost("bare.test", std::nullopt), ExternalEnvironmentSource::homebrewWebServer,
                                         "test", "bare.conf"));
}

TEST(ImportCandidates, GenericFilesPickTheirParserByNameThenContent) {
    Service importer;
    const std::string nginxText = "server {\n server_name a.test;\n root /a;\n}\n";
    // A Caddy name wins over nginx content: the Caddy reader finds no site in it.
    EXPECT_TRUE(importer.parseGenericWebServerFile(nginxText, "MyCADDYfile").empty());
    EXPECT_EQ(importer.parseGenericWebServerFile(nginxText, "a.conf").size(), 1u);
    EXPECT_EQ(importer.parseGenericWebServerFile("<virtualhost *:80>\nServerName b.test\nDocumentRoot /b\n"
                                                 "</virtualhost>\n",
                                                 "site")
                  .front()
                  .serverName,
              "b.test");
    // An nginx file without server_name is named after the file.
    EXPECT_EQ(importer.parseGenericWebServerFile("root /c;\nfastcgi_pass unix:/x.sock;\n", "Shop.test.CONF")
                  .front()
                  .serverName,
              "shop.test");
    EXPECT_EQ(importer.parseGenericWebServerFile("d.test {\n root * /d\n}\n", "sites").front().serverName, "d.test");
}

TEST(ImportCandidates, ProjectFoldersUseOverridesAndCertificatesByEitherKey) {
    TempDir parked;
    // DerivedData is skipped but deriveddata is kept, so skipped names are matched with their
    // exact case. The hidden folder, the plain file and the link to shop add no entry of their
    // own.
    for (std::string name : {"My.Blog", "shop", "node_modules", "DerivedData", "deriveddata", ".hidden", "api"}) {
        std::filesystem::create_directories(parked / name);
    }
    writeFile(parked / "notes.txt", "");
    std::filesystem::create_directory_symlink(parked / "shop", parked / "shop-link");
    // The override is filed under my.blog.test, the folder name with its dot, although the site's
    // own domain becomes my-blog.test. The lookup must try the dotted form too, or the blog would
    // lose its root, HTTPS and PHP hint.
    Service::NginxOverrides overrides = {
        {"my.blog.test", vhost("my.blog.test", "/srv/blog/public", {}, true, "8.1")},
        {"api.test", vhost("api.test", std::nullopt, "http://127.0.0.1:8000")},
    };
    Service importer;

    auto sites = importer.scanProjectDirectory(parked.path(), ExternalEnvironmentSource::laravelValet, "test",
                                               Service::skipProjectDirs(), "Parked folder", overrides, {"shop.test"});

    std::vector<std::string> names;
    for (const auto& site : sites) {
        names.push_back(site.name());
    }
    // The order ignores case, which puts My.Blog between deriveddata and shop; the indexes used
    // below rely on it.
    EXPECT_EQ(names, (std::vector<std::string>{"api", "deriveddata", "My.Blog", "shop"}));
    const auto& api = sites[0];
    EXPECT_EQ(api.kind(), SiteServingKind::reverseProxy);
    EXPECT_EQ(api.proxyTargetURL(), "http://127.0.0.1:8000");
    const auto& blog = sites[2];
    EXPECT_EQ(blog.domain(), "my-blog.test");
    EXPECT_EQ(blog.documentRoot(), "/srv/blog/public");
    EXPECT_TRUE(blog.httpsEnabled());
    EXPECT_EQ(blog.phpVersionHint(), "8.1");
    EXPECT_EQ(blog.originNote(), "Parked folder");
    EXPECT_TRUE(sites[3].httpsEnabled());
    EXPECT_FALSE(sites[1].httpsEnabled());
}

TEST(ImportCandidates, DeduplicationKeepsTheFirstOfEqualIds) {
    ImportHome home;
    Service importer;
    // The two differ only in proxy target and note, neither of which is part of the id, so they
    // count as the same site.
    auto first = importer.buildCandidate(vhost("a.test", std::nullopt, "http://one"), ExternalEnvironmentSource::mamp,
                                         "test", "first");
    auto second = importer.buildCandidate(vhost("a.test", std::nullopt, "http://two"), ExternalEnvironmentSource::mamp,
                                          "test", "second");
    auto unique = importer.deduplicateSiteCandidates({*first, *second});
    ASSERT_EQ(unique.size(), 1u);
    EXPECT_EQ(unique[0].originNote(), "first");
}
