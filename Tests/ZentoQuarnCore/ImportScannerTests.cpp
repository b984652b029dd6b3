/*
 * Runs the importer's scanners against small directory trees that imitate other local web tools,
 * and checks the sites, parked folders and scan summary that come back. A fixture home points HOME
 * at a temporary directory, so paths starting with a tilde resolve inside it. The tests write
 * configuration files, links and project folders, call a scanner, and often compare its sites
 * through a reduced view in which order counts. Later tests run all scanners together, or hand
 * over a single folder or file for which the importer has to work out the right reader. Expected
 * summary texts are spelled out in full, so a change of wording in the service shows up here.
 */
#include "ZentoQuarnCore/Services/EnvironmentImporterService.hpp"
#include "ZentoQuarnCore/Services/FileText.hpp"

#include "Support/TestSupport.hpp"
#include "ZentoQuarnCore/ImportFixtureHome.hpp"

#include <gtest/gtest.h>

using namespace zentoquarn;
using zentotest::ScopedEnvironment;
using zentotest::TempDir;
using zentotest::writeFile;

namespace {

using Service = EnvironmentImporterService;
namespace fs = std::filesystem;

using FixtureHome = zentotest::ImportFixtureHome;

// Holds the few fields that tell scan results apart; the defaulted comparison lets whole lists be
// checked at once, including their order.
struct SiteView {
    std::string name;
    std::string domain;
    std::string originNote;
    bool https;
    bool pathExists;

    bool operator==(const SiteView&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// SiteView; otherwise a failed comparison prints raw bytes.
void PrintTo(const SiteView& s, std::ostream* os) {
    *os << "{" << s.name << ", " << s.domain << ", " << s.originNote << ", https=" << s.https
        << ", exists=" << s.pathExists << "}";
}

std::vector<SiteView> view(const std::vector<ImportedSiteCandidate>& sites) {
    std::vector<SiteView> result;
    for (const auto& site : sites) {
        result.push_back({site.name(), site.domain(), site.originNote(), site.httpsEnabled(), site.pathExists()});
    }
    return result;
}

// The result refers into the vector passed in, so that vector must outlive it. A missing domain
// throws, which fails the test with the domain's name instead of reading a site that is not there.
const ImportedSiteCandidate& named(const std::vector<ImportedSiteCandidate>& sites, const std::string& domain) {
    for (const auto& site : sites) {
        if (site.domain() == domain) {
            return site;
        }
    }
    throw std::runtime_error("no site " + domain);
}

} // namespace

TEST(ImportScanners, ValetRootWithLinksOverridesCertificatesAndParkedFolders) {
    FixtureHome home;
    const fs::path valet = home / ".config/valet";
    home.project("Projects/shop", {"artisan", "public/index.php"});
    home.project("Projects/blog");
    home.project("Parked/alpha");
    home.project("Parked/shop");
    fs::create_directories(valet / "Sites");
    fs::create_symlink(home / "Projects/shop", valet / "Sites/shop");
    // A relative link counts from the folder that holds it: three steps up from
    // .config/valet/Sites reach the home folder.
    fs::create_symlink("../../../Projects/blog", valet / "Sites/Blog");
    // The target was never created; the site is still listed, as a broken link, with the path the
    // link names.
    fs::create_symlink(home / "Projects/deleted", valet / "Sites/gone");
    // The TLD is written with a capital to be lowercased. Of the four paths, the Sites folder
    // itself is not a parked folder and the second spelling of Parked is a repeat, which leaves
    // Parked and Missing.
    writeFile(valet / "config.json",
              R"({"tld": "Dev", "paths": ["~/Parked", "~/.config/valet/Sites/", "~/Parked/", "~/Missing"]})");
    // This overrides the linked blog's document root with /custom/blog and turns HTTPS on through
    // listen 443 ssl; the root path stays the linked folder.
    writeFile(valet / "Nginx/blog.conf",
              "server {\n listen 443 ssl;\n server_name blog.dev;\n root /custom/blog;\n}\n");
    // No link or folder is called api, so this file alone yields the site; the closing slash of
    // the target is dropped.
    writeFile(valet / "Nginx/api.conf", "server {\n server_name api.dev;\n location / {\n"
                                        "  proxy_pass http://127.0.0.1:5173/;\n }\n}\n");
    writeFile(valet / "Certificates/shop.dev.crt", "");
    writeFile(valet / "Certificates/shop.dev.key", "");

    auto result = Service().scanValetStyleRoot(ExternalEnvironmentSource::laravelValet, valet);

    // Links come first in caseless order, then parked projects, then leftover proxies. Parked/shop
    // is missing because a link already claims shop.dev.
    EXPECT_EQ(view(result.sites), (std::vector<SiteView>{
                                      {"Blog", "blog.dev", "Linked site", true, true},
                                      {"gone", "gone.dev", "Broken symlink", false, false},
                                      {"shop", "shop.dev", "Linked site", true, true},
                                      {"alpha", "alpha.dev", "Parked folder", false, true},
                                      {"api", "api.dev", "Nginx proxy", false, true},
                                  }));
    const auto& blog = named(result.sites, "blog.dev");
    EXPECT_EQ(blog.rootPath(), (home / "Projects/blog").string());
    EXPECT_EQ(blog.documentRoot(), "/custom/blog");
    const auto& shop = named(result.sites, "shop.dev");
    EXPECT_EQ(shop.framework(), DetectedFramework::laravel);
    EXPECT_EQ(shop.documentRoot(), (home / "Projects/shop/public").string());
    const auto& gone = named(result.sites, "gone.dev");
    EXPECT_EQ(gone.kind(), SiteServingKind::php);
    EXPECT_EQ(gone.framework(), DetectedFramework::genericPHP);
    EXPECT_EQ(gone.documentRoot(), (home / "Projects/deleted").string());
    const auto& api = named(result.sites, "api.dev");
    EXPECT_EQ(api.kind(), SiteServingKind::reverseProxy);
    EXPECT_EQ(api.framework(), DetectedFramework::vite);
    EXPECT_EQ(api.proxyTargetURL(), "http://127.0.0.1:5173");

    ASSERT_EQ(result.folders.size(), 2u);
    EXPECT_EQ(result.folders[0].path(), (home / "Parked").string());
    // Counts both alpha and shop: the count covers the folder's projects, whether or not they were
    // listed as sites.
    EXPECT_EQ(result.folders[0].discoveredProjectCount(), 2);
    EXPECT_TRUE(result.folders[0].pathExists());
    EXPECT_FALSE(result.folders[1].pathExists());

    EXPECT_TRUE(result.scan.isDetected);
    EXPECT_EQ(result.scan.configPath, valet.string());
    EXPECT_EQ(result.scan.detectedTLD, "dev");
    EXPECT_EQ(result.scan.siteCount, 5);
    EXPECT_EQ(result.scan.parkedFolderCount, 2);
    EXPECT_EQ(result.scan.note, "TLD *.dev \u00B7 5 sites, 2 parked folders");
}

TEST(ImportScanners, ValetWithoutConfigUsesTestAndAnUnusableTLDFallsBack) {
    FixtureHome home;
    const fs::path valet = home / "valet";
    for (std::string name : {"a", "b", "c"}) {
        home.project("p/" + name);
        fs::create_directories(valet / "Sites");
        fs::create_symlink(home / ("p/" + name), valet / "Sites" / name);
    }
    Service importer;
    EXPECT_EQ(importer.scanValetStyleRoot(ExternalEnvironmentSource::laravelHerd, valet).scan.note,
              "TLD *.test \u00B7 3 sites, 0 parked folders");
    // Both values have the wrong JSON type: a number for the TLD and a bare string where a list is
    // expected. The TLD falls back to test and no folder is taken.
    writeFile(valet / "config.json", R"({"tld": 5, "paths": "~/p"})");
    auto numeric = importer.scanValetStyleRoot(ExternalEnvironmentSource::laravelHerd, valet);
    EXPECT_EQ(numeric.scan.detectedTLD, "test");
    EXPECT_TRUE(numeric.folders.empty());
    EXPECT_FALSE(importer.scanValetStyleRoot(ExternalEnvironmentSource::laravelHerd, home / "nothing").scan.isDetected);
}

TEST(ImportScanners, XAMPPListsVhostsFirstAndEachProjectOnce) {
    FixtureHome home;
    const fs::path xampp = home / "xampp";
    home.project("xampp/htdocs/blog", {"index.php"});
    home.project("xampp/htdocs/shop", {"index.html"});
    home.project("xampp/htdocs/dashboard");
    // blog appears both as a virtual host and as an htdocs folder and must be listed once, from
    // the host entry. rootless.test has no DocumentRoot, so it is only named in the summary.
    writeFile(xampp / "etc/extra/httpd-vhosts.conf",
              "<VirtualHost *:80>\n ServerName blog.test\n DocumentRoot \"" + (xampp / "htdocs/blog").string() +
                  "\"\n</VirtualHost>\n<VirtualHost *:80>\n ServerName rootless.test\n</VirtualHost>\n");

    auto result = Service().scanXAMPP(xampp, "test");

    // The dashboard folder is left out of the htdocs projects although it exists on disk.
    EXPECT_EQ(view(result.sites), (std::vector<SiteView>{{"blog", "blog.test", "httpd-vhosts.conf", false, true},
                                                         {"shop", "shop.test", "htdocs", false, true}}));
    EXPECT_EQ(result.scan.note, "2 sites in vhosts/htdocs (rootless.test left out: it names no document root)");
    EXPECT_EQ(result.scan.configPath, xampp.string());

    TempDir onlySSL;
    // An SSL configuration alone does not count as an installation; adding an empty htdocs folder
    // does, even with no site to show.
    writeFile(onlySSL / "etc/extra/httpd-ssl.conf", "");
    EXPECT_FALSE(Service().scanXAMPP(onlySSL.path(), "test").scan.isDetected);
    fs::create_directories(onlySSL / "htdocs");
    EXPECT_EQ(Service().scanXAMPP(onlySSL.path(), "test").scan.note,
              "XAMPP installed (no custom vhosts or htdocs projects found)");
}

TEST(ImportScanners, MAMPProAloneAndServBayTrees) {
    FixtureHome home;
    writeFile(home / "mamp-pro/httpd.conf",
              "<VirtualHost *:443>\n ServerName pro.test\n DocumentRoot /srv/pro\n</VirtualHost>\n");
    // The MAMP folder is absent, so detection and the reported path come from the PRO folder. Port
    // 443 in the host block is what sets HTTPS, and /srv/pro is marked missing.
    auto mamp = Service().scanMAMP(home / "MAMP", home / "mamp-pro", "test");
    EXPECT_TRUE(mamp.scan.isDetected);
    EXPECT_EQ(mamp.scan.configPath, (home / "mamp-pro").string());
    EXPECT_EQ(view(mamp.sites), (std::vector<SiteView>{{"pro", "pro.test", "httpd.conf", true, false}}));
    EXPECT_EQ(mamp.scan.note, "1 sites discovered");

    const fs::path servBay = home / "ServBay";
    writeFile(servBay / "etc/caddy/Caddyfile", "app.servbay.demo {\n reverse_proxy 127.0.0.1:8000\n}\n");
    writeFile(servBay / "etc/nginx/sites-enabled/shop.conf",
              "server {\n server_name shop.test;\n root " + (servBay / "www/shop").string() + ";\n}\n");
    home.project("ServBay/www/shop", {"index.html"});
    home.project("ServBay/www/default");
    home.project("ServBay/www/tools");
    // Three places are read: the Caddyfile, the Nginx hosts and the www folder. shop is taken from
    // its Nginx file and not again from www, and the default folder is skipped.
    auto bay = Service().scanServBay(servBay, "test");
    EXPECT_EQ(view(bay.sites), (std::vector<SiteView>{{"app", "app.servbay.demo", "ServBay Caddyfile", false, true},
                                                      {"shop", "shop.test", "shop.conf", false, true},
                                                      {"tools", "tools.test", "ServBay www", false, true}}));
    EXPECT_EQ(bay.scan.note, "3 ServBay sites");
}

TEST(ImportScanners, HomebrewNeedsASiteToCountAsDetected) {
    FixtureHome home;
    fs::create_directories(home / "nginx/servers");
    // The name _ is the usual Nginx catch-all and no real host, so this file yields no site and
    // nothing is reported as left out.
    writeFile(home / "nginx/servers/default.conf", "server {\n listen 80 default_server;\n server_name _;\n}\n");
    Service importer;
    auto empty = importer.scanHomebrewWebServers({home / "missing", home / "nginx/servers"}, {home / "none.conf"}, "test");
    EXPECT_FALSE(empty.scan.isDetected);
    EXPECT_EQ(empty.scan.configPath, (home / "nginx/servers").string());
    EXPECT_EQ(empty.scan.note, "0 Nginx/Apache vhosts");

    writeFile(home / "httpd-vhosts.conf",
              "<VirtualHost *:80>\n ServerName web.test\n DocumentRoot /srv/web\n</VirtualHost>\n");
    auto found = importer.scanHomebrewWebServers({home / "nginx/servers"}, {home / "httpd-vhosts.conf"}, "test");
    EXPECT_TRUE(found.scan.isDetected);
    EXPECT_EQ(view(found.sites), (std::vector<SiteView>{{"web", "web.test", "httpd-vhosts.conf", false, false}}));
}

TEST(ImportScanners, DebianFoldersAndProxiesToUpstreamBlocks) {
    FixtureHome home;
    const fs::path nginx = home / "etc/nginx";
    home.project("srv/shop", {"index.html"});
    // The block is called Backend here and backend in app's proxy_pass, in another folder.
    // Upstream names therefore have to be gathered across the folders and compared without case
    // before the hosts are judged.
    writeFile(nginx / "conf.d/upstreams.conf", "upstream Backend {\n    server 127.0.0.1:3000;\n}\n");
    // Settings without a server block: this file must neither become a site nor appear among those
    // left out.
    writeFile(nginx / "conf.d/gzip.conf", "gzip on;\nclient_max_body_size 10m;\n");
    writeFile(nginx / "sites-enabled/app",
              "server {\n server_name app.test;\n location / {\n  proxy_pass http://backend;\n }\n}\n");
    // Here the upstream block sits in the host's own file and the target carries a path; only
    // api_pool, the part before /v1, is compared with the block names.
    writeFile(nginx / "sites-enabled/api",
              "upstream api_pool { server 127.0.0.1:4000; }\n"
              "server {\n server_name api.test;\n location / {\n  proxy_pass http://api_pool/v1;\n }\n}\n");
    writeFile(nginx / "sites-enabled/shop",
              "server {\n server_name shop.test;\n root " + (home / "srv/shop").string() + ";\n}\n");
    writeFile(nginx / "sites-enabled/vite",
              "server {\n server_name vite.test;\n location / {\n  proxy_pass http://127.0.0.1:5173;\n }\n}\n");
    writeFile(nginx / "sites-enabled/redirect",
              "server {\n server_name old.test;\n return 301 https://new.test$request_uri;\n}\n");
    writeFile(home / "etc/apache2/sites-enabled/web.conf",
              "<VirtualHost *:80>\n ServerName web.test\n DocumentRoot /srv/web\n</VirtualHost>\n");

    // The literal address in vite is a usable proxy target, unlike the two block names. Hosts left
    // out are listed in name order, with the reason for each.
    auto found = Service().scanHomebrewWebServers({nginx / "sites-enabled", nginx / "conf.d"}, {}, "test",
                                                  {home / "etc/apache2/sites-enabled"});
    EXPECT_TRUE(found.scan.isDetected);
    EXPECT_EQ(found.scan.configPath, (nginx / "sites-enabled").string());
    EXPECT_EQ(view(found.sites), (std::vector<SiteView>{{"shop", "shop.test", "shop", false, true},
                                                        {"vite", "vite.test", "vite", false, true},
                                                        {"web", "web.test", "web.conf", false, false}}));
    EXPECT_EQ(found.scan.note,
              "3 Nginx/Apache vhosts (api.test left out: its proxy_pass names the upstream block api_pool, which "
              "cannot be imported as a proxy target; app.test left out: its proxy_pass names the upstream block "
              "backend, which cannot be imported as a proxy target; old.test left out: it names no document root)");

    // A configuration whose every host is left out still shows, saying why.
    std::filesystem::remove_all(nginx / "conf.d");
    // After this only the redirect remains. Its host has a real name, so the source counts as
    // detected, whereas a folder holding only the catch-all does not.
    for (const char* site : {"shop", "vite", "app", "api"}) std::filesystem::remove(nginx / "sites-enabled" / site);
    const auto onlyLeftOut = Service().scanHomebrewWebServers({nginx / "sites-enabled"}, {}, "test", {});
    EXPECT_TRUE(onlyLeftOut.scan.isDetected);
    EXPECT_EQ(onlyLeftOut.scan.note, "0 Nginx/Apache vhosts (old.test left out: it names no document root)");
}

TEST(ImportScanners, LinuxDefaultsAddDebianFoldersAndTheLinuxValetFork) {
    const auto locations = EnvironmentScanLocations::linuxDefaults("/home/ada");
    const auto mac = EnvironmentScanLocations::macOSDefaults("/home/ada");
    EXPECT_EQ(locations.homebrewNginxDirs,
              (std::vector<fs::path>{"/opt/homebrew/etc/nginx/servers", "/usr/local/etc/nginx/servers",
                                     "/etc/nginx/sites-enabled", "/etc/nginx/conf.d"}));
    EXPECT_EQ(locations.apacheVHostDirs, std::vector<fs::path>{"/etc/apache2/sites-enabled"});
    EXPECT_EQ(locations.valetLinuxRoot, "/home/ada/.valet");
    EXPECT_EQ(locations.valetRoot, mac.valetRoot);

    // The fork's folder is read when Valet's own holds no installation.
    FixtureHome home;
    home.project("code/shop", {"index.html"});
    fs::create_directories(home / ".valet/Sites");
    fs::create_symlink(home / "code/shop", home / ".valet/Sites/shop");
    writeFile(home / ".valet/config.json", R"({"tld": "loc"})");
    // The fork's results are filed under the same source as Valet, at index 1. This home has no
    // Valet folder but .valet, and the TLD loc shows that its own config was used.
    auto report = Service().scanAll("test", EnvironmentScanLocations::linuxDefaults(home.home.path()));
    EXPECT_TRUE(report.sources[1].isDetected);
    EXPECT_EQ(report.sources[1].configPath, (home / ".valet").string());
    ASSERT_EQ(report.sites.size(), 1u);
    EXPECT_EQ(report.sites[0].domain(), "shop.loc");
}

TEST(ImportScanners, LinuxDefaultsReadLocalWPsLinuxFolder) {
    EXPECT_EQ(EnvironmentScanLocations::linuxDefaults("/home/ada").localWPLinuxRoot, "/home/ada/.config/Local");
    FixtureHome home;
    home.project("Local Sites/press/app/public", {"wp-config.php"});
    writeFile(home / ".config/Local/sites.json",
              R"({"x": {"path": "~/Local Sites/press", "name": "Press", "domain": "press.local"}})");

    auto report = Service().scanAll("test", EnvironmentScanLocations::linuxDefaults(home.home.path()));
    EXPECT_TRUE(report.sources[5].isDetected);
    EXPECT_EQ(report.sources[5].configPath, (home / ".config/Local/sites.json").string());
    ASSERT_EQ(report.sites.size(), 1u);
    EXPECT_EQ(report.sites[0].domain(), "press.local");
    EXPECT_EQ(report.sites[0].source(), ExternalEnvironmentSource::localWP);

    // The macOS folder, where it holds a list, is the one read.
    writeFile(home / "Library/Application Support/Local/sites.json", "{}");
    // The two lists are not merged: the macOS one is empty, and press.local from the Linux one no
    // longer shows.
    auto mac = Service().scanAll("test", EnvironmentScanLocations::linuxDefaults(home.home.path()));
    EXPECT_EQ(mac.sources[5].configPath, (home / "Library/Application Support/Local/sites.json").string());
    EXPECT_TRUE(mac.sites.empty());
}

TEST(ImportScanners, FilesLargerThanTheirKindAllowsAreNotRead) {
    FixtureHome home;
    // Sparse: as large as the bound says, with no disk used.
    auto sparse = [](const fs::path& file, std::uintmax_t size) {
        writeFile(file, "");
        fs::resize_file(file, size);
    };
    const fs::path local = home / "Local";
    // One byte past the bound is enough to refuse the file, and without a readable list the source
    // counts as not detected.
    sparse(local / "sites.json", maxSiteListFileBytes + 1);
    EXPECT_FALSE(Service().scanLocalWP(local, "test").scan.isDetected);

    const fs::path valet = home / "valet";
    home.project("code/shop", {"index.html"});
    fs::create_directories(valet / "Sites");
    fs::create_symlink(home / "code/shop", valet / "Sites/shop");
    // Valid JSON, padded past the bound with blanks.
    writeFile(valet / "config.json", R"({"tld": "loc"})" + std::string(maxConfigFileBytes, ' '));
    auto found = Service().scanValetStyleRoot(ExternalEnvironmentSource::laravelValet, valet);
    EXPECT_TRUE(found.scan.isDetected);
    EXPECT_EQ(found.scan.detectedTLD, "test");
}

TEST(ImportScanners, LocalWPSiteList) {
    FixtureHome home;
    const fs::path local = home / "Local";
    home.project("Local Sites/blog/app/public", {"wp-config.php"});
    home.project("Local Sites/laravel", {"artisan"});
    // Certificates are looked up by domain: this one belongs to the site whose domain is made from
    // the name My Site.
    writeFile(local / "run/router/nginx/certs/my-site.test.crt", "");
    // Entry a shows trimming of name and domain, lowercasing of the domain, and 8.1.9 shortened to
    // 8.1. Entry b has no domain, so my-site plus the fallback TLD is used, and its bare 8 gives
    // no hint. Entry c has no app/public folder and is detected from its artisan file. Entries d
    // and e lack a usable path and are dropped.
    writeFile(local / "sites.json", R"({
        "a": {"path": "~/Local Sites/blog", "name": " Blog ", "domain": "Blog.LOCAL ",
              "services": {"php": {"version": "8.1.9"}}, "https": true},
        "b": {"path": "~/Local Sites/missing", "name": "My Site", "services": {"php": {"version": "8"}}},
        "c": {"path": "~/Local Sites/laravel", "name": "Laravel", "domain": "laravel.test"},
        "d": {"name": "No path"},
        "e": 42
    })");

    auto result = Service().scanLocalWP(local, "test");

    EXPECT_EQ(view(result.sites), (std::vector<SiteView>{{"Blog", "blog.local", "LocalWP sites.json", true, true},
                                                         {"Laravel", "laravel.test", "LocalWP sites.json", false, true},
                                                         {"My Site", "my-site.test", "LocalWP sites.json", true, false}}));
    const auto& blog = result.sites[0];
    EXPECT_EQ(blog.tld(), "local");
    EXPECT_EQ(blog.documentRoot(), (home / "Local Sites/blog/app/public").string());
    EXPECT_EQ(blog.framework(), DetectedFramework::wordpress);
    EXPECT_EQ(blog.phpVersionHint(), "8.1");
    EXPECT_EQ(result.sites[1].framework(), DetectedFramework::laravel);
    EXPECT_EQ(result.sites[1].kind(), SiteServingKind::php);
    EXPECT_EQ(result.sites[2].phpVersionHint(), std::nullopt);
    EXPECT_EQ(result.sites[2].framework(), DetectedFramework::wordpress);
    EXPECT_EQ(result.scan.detectedTLD, "local");
    EXPECT_EQ(result.scan.note, "3 WordPress sites in sites.json");

    // Without the router's certificate folder the certificate does not count.
    auto picked = Service().scanCustomURL(local / "sites.json", "test");
    EXPECT_FALSE(named(picked.sites, "my-site.test").httpsEnabled());
    EXPECT_EQ(picked.sites[0].source(), ExternalEnvironmentSource::customConfig);

    // Valid JSON of the wrong shape: the file's presence still marks the tool as detected, but
    // there are no sites and so no TLD to report.
    writeFile(local / "sites.json", "[1, 2]");
    auto array = Service().scanLocalWP(local, "test");
    EXPECT_TRUE(array.scan.isDetected);
    EXPECT_TRUE(array.sites.empty());
    EXPECT_EQ(array.scan.detectedTLD, std::nullopt);
    EXPECT_EQ(array.scan.note, "0 WordPress sites in sites.json");
}

TEST(ImportScanners, ScanAllReportsSevenSourcesSortsAndKeepsBothToolsCandidates) {
    FixtureHome home;
    // Points the locations into the temporary home, so tools installed on the test machine cannot
    // add results.
    const auto locations = EnvironmentScanLocations{
        .herdValetRoot = home / "herd",
        .valetRoot = home / "valet",
        .xamppRoot = home / "xampp",
        .mampRoot = home / "mamp",
        .mampProRoot = home / "mamp-pro",
        .servBayRoot = home / "servbay",
        .localWPRoot = home / "local",
        .homebrewNginxDirs = {home / "nginx"},
        .homebrewApacheVHostFiles = {home / "httpd-vhosts.conf"},
        .apacheVHostDirs = {},
        .valetLinuxRoot = {},
        .localWPLinuxRoot = {},
    };
    Service importer;
    auto empty = importer.scanAll("Zento.", locations);
    ASSERT_EQ(empty.sources.size(), 7u);
    // Sources are reported in the fixed order even when nothing is found, which is what lets other
    // tests pick one by index.
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(empty.sources[i].source, allExternalEnvironmentSources[i]);
        EXPECT_FALSE(empty.sources[i].isDetected);
    }
    EXPECT_EQ(empty.sources[6].note, "0 Nginx/Apache vhosts");
    EXPECT_TRUE(empty.sites.empty());

    home.project("code/shop", {"index.html"});
    home.project("code/site10");
    home.project("code/site9");
    // Both tools link the same folder twice under two names, which gives four candidates for one
    // project: they differ in source or domain, so none is a duplicate.
    for (std::string tool : {"herd", "valet"}) {
        fs::create_directories(home / (tool + "/Sites"));
        fs::create_symlink(home / "code/shop", home / (tool + "/Sites/shop"));
        fs::create_symlink(home / "code/shop", home / (tool + "/Sites/also-shop"));
    }
    // Parking ~/code offers shop again, but the link already covers it; only site10 and site9 are
    // added, while the folder's count is 3.
    writeFile(home / "valet/config.json", R"({"paths": ["~/code"]})");
    fs::create_directories(home / "xampp/htdocs/shop");

    auto report = importer.scanAll("Zento.", locations);

    std::vector<std::string> ids;
    for (const auto& site : report.sites) {
        ids.push_back(site.id());
    }
    const std::string shop = (home / "code/shop").string();
    // Sorted by domain, with ties in source order. Digits are compared as characters, so site10
    // comes before site9. Only the XAMPP folder takes the caller's TLD, with "Zento." cleaned to
    // zento; the Valet-style roots use their own default, test.
    EXPECT_EQ(ids, (std::vector<std::string>{
                       "laravelHerd::also-shop.test::" + shop,
                       "laravelValet::also-shop.test::" + shop,
                       "laravelHerd::shop.test::" + shop,
                       "laravelValet::shop.test::" + shop,
                       "xampp::shop.zento::" + (home / "xampp/htdocs/shop").string(),
                       "laravelValet::site10.test::" + (home / "code/site10").string(),
                       "laravelValet::site9.test::" + (home / "code/site9").string(),
                   }));
    EXPECT_EQ(report.detectedSources().size(), 3u);
    ASSERT_EQ(report.parkedFolders.size(), 1u);
    EXPECT_EQ(report.parkedFolders[0].discoveredProjectCount(), 3);
}

TEST(ImportScanners, CustomPicksFallThroughToTheRightReader) {
    FixtureHome home;
    Service importer;
    // config.json without Sites is not Valet-style: its config files are read.
    writeFile(home / "pick/config.json", "{}");
    writeFile(home / "pick/site.conf", "server {\n server_name picked.test;\n root /srv/picked;\n}\n");
    auto configs = importer.scanCustomURL(home / "pick", "test");
    EXPECT_EQ(view(configs.sites), (std::vector<SiteView>{{"picked", "picked.test", "site.conf", false, false}}));
    EXPECT_TRUE(configs.folders.empty());

    // A folder of projects becomes a parked folder.
    home.project("projects/one");
    home.project("projects/two");
    // The unusable bad_tld falls back to test. The closing slash must not hide the folder's name,
    // which serves as the origin note.
    auto parked = importer.scanCustomURL(home / "projects/", "bad_tld");
    EXPECT_EQ(view(parked.sites), (std::vector<SiteView>{{"one", "one.test", "projects", false, true},
                                                         {"two", "two.test", "projects", false, true}}));
    ASSERT_EQ(parked.folders.size(), 1u);
    EXPECT_EQ(parked.folders[0].discoveredProjectCount(), 2);

    // An htdocs tree is read as XAMPP and re-labelled.
    home.project("stack/htdocs/app");
    auto stack = importer.scanCustomURL(home / "stack", "test");
    ASSERT_EQ(stack.sites.size(), 1u);
    EXPECT_TRUE(stack.sites[0].id().starts_with("customConfig::app.test::"));

    // The list is recognised by its file name whatever the case.
    writeFile(home / "SITES.JSON", R"({"x": {"path": "/srv/x", "domain": "x.test"}})");
    EXPECT_EQ(importer.scanCustomURL(home / "SITES.JSON", "test").sites.size(), 1u);
    // These bytes cannot occur in UTF-8, so the file does not count as text and yields no site,
    // without an error.
    writeFile(home / "binary.conf", "server_name \xff\xfe;");
    EXPECT_TRUE(importer.scanCustomURL(home / "binary.conf", "test").sites.empty());
    EXPECT_TRUE(importer.scanCustomURL(home / "absent", "test").sites.empty());
}
