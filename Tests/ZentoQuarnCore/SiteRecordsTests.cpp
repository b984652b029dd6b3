/*
 * Tests the records that describe a site, its database and a parked folder, mostly through their
 * JSON form. The tests start from a small valid object, change or remove one key at a time, and
 * check either the value read or the JSONDecodingError thrown. Others write a record and read it
 * back to show that nothing is lost. The rest cover derived texts such as URLs, log paths and
 * display names, some of which depend on HOME or the current folder.
 */
#include "Platform/UUID.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoQuarnCore/Models/DetectedEnvDatabase.hpp"
#include "ZentoQuarnCore/Models/DetectedFramework.hpp"
#include "ZentoQuarnCore/Models/JSONFields.hpp"
#include "ZentoQuarnCore/Models/LocalSite.hpp"
#include "ZentoQuarnCore/Models/ParkedFolder.hpp"
#include "ZentoQuarnCore/Models/SiteServingKind.hpp"

#include <gtest/gtest.h>

using namespace zentoquarn;
using nlohmann::json;

namespace {

// Holds just the four required keys. Each call returns a fresh object, so a test may alter its
// copy freely.
json minimalSite() {
    return json{{"name", "Blog"}, {"domain", "blog.test"}, {"rootPath", "/p/blog"}, {"documentRoot", "/p/blog/public"}};
}

LocalSite readSite(const json& value) { return value.get<LocalSite>(); }

} // namespace

TEST(SiteServingKindAndFramework, RawValuesRoundTripExactlyAndNothingElseMatches) {
    // Walks the full lists instead of naming values, so a value added to a list is tested without
    // a change here.
    for (auto kind : allSiteServingKinds) {
        EXPECT_EQ(siteServingKindFromRawValue(rawValue(kind)), kind);
    }
    for (auto framework : allDetectedFrameworks) {
        EXPECT_EQ(detectedFrameworkFromRawValue(rawValue(framework)), framework);
    }
    // Raw values are case sensitive, and an unknown text gives an empty optional rather than a
    // default.
    EXPECT_FALSE(siteServingKindFromRawValue("PHP"));
    EXPECT_FALSE(siteServingKindFromRawValue("fastcgi"));
    EXPECT_FALSE(detectedFrameworkFromRawValue("Laravel"));
    EXPECT_EQ(rawValue(DetectedFramework::staticHTML), "staticHTML");
    EXPECT_EQ(displayName(SiteServingKind::staticFiles), "Static / SPA");
    EXPECT_EQ(displayName(DetectedFramework::nextjs), "Next.js");
    EXPECT_EQ(defaultServingKind(DetectedFramework::astro), SiteServingKind::reverseProxy);
    EXPECT_EQ(defaultProxyPort(DetectedFramework::go), 8081);
    // A framework with no proxy port of its own gives an empty optional, not zero.
    EXPECT_EQ(defaultProxyPort(DetectedFramework::laravel), std::nullopt);
}

TEST(LocalSiteJSON, MinimalObjectTakesEveryDefault) {
    const LocalSite site = readSite(minimalSite());
    EXPECT_EQ(site.tld, "test");
    EXPECT_TRUE(site.aliases.empty());
    EXPECT_EQ(site.kind, SiteServingKind::staticFiles);
    EXPECT_EQ(site.framework, DetectedFramework::staticHTML);
    // A single check for all four optionals: the expression is false only if none of them holds a
    // value.
    EXPECT_FALSE(site.proxyTargetURL || site.phpBinaryPath || site.parkedFolderID || site.detectedDatabase);
    EXPECT_FALSE(site.httpsEnabled);
    EXPECT_FALSE(site.isParked);
    EXPECT_TRUE(site.isEnabled);
    // Without a stored id every read makes a new one.
    EXPECT_NE(site.id, readSite(minimalSite()).id);
}

TEST(LocalSiteJSON, NullCountsAsMissing) {
    json value = minimalSite();
    // isEnabled shows the rule best, since its default is true: a null taken for false would
    // switch the site off.
    value["isEnabled"] = nullptr;
    value["httpsEnabled"] = nullptr;
    value["proxyTargetURL"] = nullptr;
    const LocalSite site = readSite(value);
    EXPECT_TRUE(site.isEnabled);
    EXPECT_FALSE(site.httpsEnabled);
    EXPECT_FALSE(site.proxyTargetURL);
}

TEST(LocalSiteJSON, RejectsWhatTheFormatDoesNotAllow) {
    // Wrong types are refused rather than converted: neither "true" nor 1 is a boolean here, and
    // one number in the alias list spoils the whole list. An optional key that is present must
    // also be valid, as with the shortened parkedFolderID or the database with nothing but an
    // engine.
    const std::vector<std::pair<std::string, json>> cases = {
        {"kind", "PHP"},
        {"kind", "fastcgi"},
        {"framework", "Laravel"},
        {"httpsEnabled", "true"},
        {"httpsEnabled", 1},
        {"aliases", "www.blog.test"},
        {"aliases", json::array({"www.blog.test", 3})},
        {"id", "not-a-uuid"},
        {"parkedFolderID", "0F8FAD5B-D9CB-469F-A165"},
        {"domain", 42},
        {"detectedDatabase", json{{"engine", "mysql"}}},
    };
    for (const auto& [key, value] : cases) {
        // Starts again from a valid object, so the one changed key is the sole reason for the
        // exception.
        json site = minimalSite();
        site[key] = value;
        EXPECT_THROW(readSite(site), JSONDecodingError) << key << " = " << value.dump();
    }
    for (const char* required : {"name", "domain", "rootPath", "documentRoot"}) {
        json site = minimalSite();
        site.erase(required);
        EXPECT_THROW(readSite(site), JSONDecodingError) << required;
        // For a required key null is as bad as missing, whereas an optional key would fall back to
        // its default.
        site[required] = nullptr;
        EXPECT_THROW(readSite(site), JSONDecodingError) << required << " = null";
    }
    // The top level must be an object; an array is refused with the same exception type.
    EXPECT_THROW(readSite(json::array()), JSONDecodingError);
}

TEST(LocalSiteJSON, ReadingNormalizesDomainTLDAndAliasesButKeepsOtherTextsAsGiven) {
    json value = minimalSite();
    value["domain"] = "Blog.Test";
    value["tld"] = "TEST";
    value["name"] = "  My Blog ";
    value["aliases"] = {" .WWW.Blog.Test. ", "www.blog.test", "localhost", "blog.test"};
    LocalSite site = readSite(value);
    EXPECT_EQ(site.domain, "blog.test");
    EXPECT_EQ(site.tld, "test");
    EXPECT_EQ(site.name, "  My Blog ");
    EXPECT_EQ(site.aliases, std::vector<std::string>{"www.blog.test"});

    // The domain is lowered but not trimmed, unlike the aliases, so its outer spaces stay.
    value["domain"] = " Blog.Test ";
    EXPECT_EQ(readSite(value).domain, " blog.test ");
}

TEST(LocalSite, NormalizeAliasesKeepsOrderAndLimitsLength) {
    // 249 letters plus the four characters of ".dev" make 253, the longest name accepted; one
    // letter more and the alias is dropped.
    const std::string at253 = std::string(249, 'a') + ".dev";
    const std::string at254 = std::string(250, 'a') + ".dev";
    ASSERT_EQ(at253.size(), 253u);
    // Order follows first appearance: "A.test" takes its place as "a.test", and the later "a.test"
    // is a duplicate. The empty text and "..." have nothing left after trimming.
    EXPECT_EQ(LocalSite::normalizeAliases({"b.test", at254, "A.test", at253, "", "...", "a.test"}, " Site.Test "),
              (std::vector<std::string>{"b.test", "a.test", at253}));
    // The domain passed in is trimmed and lowered for the comparison as well, so both sides become
    // "site.test" and the alias is removed.
    EXPECT_EQ(LocalSite::normalizeAliases({"SITE.test."}, " Site.Test "), std::vector<std::string>{});
    EXPECT_TRUE(LocalSite::normalizeAliases({}, "x.test").empty());
}

TEST(LocalSiteJSON, WritesEveryKeyLeavingOutAbsentOptionalsAndReadsBackEqual) {
    LocalSite bare = LocalSite::make({.name = "blog", .domain = "blog.test", .rootPath = "/p/blog",
                                      .documentRoot = "/p/blog"});
    const json written = bare;
    // Sixteen keys in all, less the four absent optionals. A new field of LocalSite changes this
    // count and the one for the full site below.
    EXPECT_EQ(written.size(), 12u);
    for (const char* absent : {"proxyTargetURL", "phpBinaryPath", "parkedFolderID", "detectedDatabase"}) {
        EXPECT_FALSE(written.contains(absent)) << absent;
    }
    EXPECT_EQ(written["id"], bare.id.string());
    EXPECT_EQ(written["kind"], "staticFiles");
    EXPECT_EQ(readSite(written), bare);

    // Sets every optional and moves the flags away from their defaults, so a field forgotten in
    // writing or reading shows up as a difference. Designated initializers must keep the order in
    // which the fields are declared.
    LocalSite full = LocalSite::make({
        .name = "Shop",
        .domain = "shop.dev",
        .tld = "dev",
        .aliases = {"www.shop.dev"},
        .rootPath = "/p/shop",
        .documentRoot = "/p/shop/public",
        .kind = SiteServingKind::reverseProxy,
        .framework = DetectedFramework::vite,
        .proxyTargetURL = "http://127.0.0.1:5173",
        .phpBinaryPath = "/usr/bin/php",
        .httpsEnabled = true,
        .isParked = true,
        .parkedFolderID = platform::UUID(),
        .detectedDatabase = DetectedEnvDatabase{"sqlite", "local", 0, "app.sqlite", "", "/p/shop/app.sqlite"},
        .isEnabled = false,
    });
    const json fullJSON = full;
    EXPECT_EQ(fullJSON.size(), 16u);
    EXPECT_EQ(readSite(fullJSON), full);
    // Goes through the printed text too, which also covers escaping and parsing, not just the
    // object in memory.
    EXPECT_EQ(readSite(json::parse(prettyPrintedJSON(fullJSON))), full);
}

TEST(LocalSite, URLStringLeavesOutTheSchemesOwnPortAndThePortBehindTheBridge) {
    LocalSite site = LocalSite::make({.name = "blog", .domain = "blog.test", .rootPath = "/", .documentRoot = "/"});
    site.httpsEnabled = true;
    // Arguments are the HTTP port, the HTTPS port and whether the bridge is on. The site's
    // httpsEnabled picks the port that matters: here 8443 is not 443, so it is shown.
    EXPECT_EQ(site.urlString(8080, 8443, false), "https://blog.test:8443");
    // With the bridge on the port is left out, whatever its number.
    EXPECT_EQ(site.urlString(8080, 8443, true), "https://blog.test");
    EXPECT_EQ(site.urlString(80, 443, false), "https://blog.test");
    EXPECT_EQ(site.urlString(8080, 443, false), "https://blog.test");
    site.httpsEnabled = false;
    // For a plain HTTP site the unusual HTTPS port 8443 has no effect, and 80 is the scheme's own
    // port.
    EXPECT_EQ(site.urlString(80, 8443, false), "http://blog.test");
    EXPECT_EQ(site.urlString(8080, 443, false), "http://blog.test:8080");
    EXPECT_EQ(site.urlString(8080, 443, true), "http://blog.test");
}

TEST(LocalSite, HostnamesAndLaravelLogPath) {
    LocalSite site = LocalSite::make({.name = "blog", .domain = "blog.test", .aliases = {"www.blog.test"},
                                      .rootPath = "/p/blog", .documentRoot = "/p/blog/public"});
    EXPECT_EQ(site.allHostnames(), (std::vector<std::string>{"blog.test", "www.blog.test"}));
    // The domain stays in the list without aliases, so the result still has one name.
    site.aliases.clear();
    EXPECT_EQ(site.allHostnames(), std::vector<std::string>{"blog.test"});
    EXPECT_EQ(site.laravelLogPath(), "/p/blog/storage/logs/laravel.log");
    // A relative root is resolved against the current folder of the process, so the expected path
    // has to be computed at run time.
    site.rootPath = "relative/blog";
    EXPECT_EQ(site.laravelLogPath(), (std::filesystem::current_path() / "relative/blog/storage/logs/laravel.log").string());
}

TEST(DetectedEnvDatabase, DisplaySummary) {
    // The usual form is the engine in capitals, then host, port and database; an empty database
    // also drops the slash. SQLite with a file path shows the file name instead. In the last row
    // the path is present but empty, so the usual form returns as "local:0/x".
    const struct {
        DetectedEnvDatabase database;
        std::string summary;
    } cases[] = {
        {{"mysql", "127.0.0.1", 3306, "shop", "root", std::nullopt}, "MYSQL · 127.0.0.1:3306/shop"},
        {{"mysql", "127.0.0.1", 3306, "", "root", std::nullopt}, "MYSQL · 127.0.0.1:3306"},
        {{"SQLite", "local", 0, "app.sqlite", "", "/p/database/app.sqlite"}, "SQLite · app.sqlite"},
        {{"sqlite", "local", 0, "x", "", ""}, "SQLITE · local:0/x"},
    };
    for (const auto& [database, summary] : cases) {
        EXPECT_EQ(database.displaySummary(), summary);
    }
}

TEST(DetectedEnvDatabaseJSON, RequiresEveryKeyButTheSQLitePath) {
    // Has no SQLite path and must still be readable, with that field left empty.
    const json full{{"engine", "mysql"}, {"host", "h"}, {"port", 3306}, {"database", "d"}, {"username", "u"}};
    EXPECT_EQ(full.get<DetectedEnvDatabase>(), (DetectedEnvDatabase{"mysql", "h", 3306, "d", "u", std::nullopt}));
    for (const char* key : {"engine", "host", "port", "database", "username"}) {
        json missing = full;
        missing.erase(key);
        EXPECT_THROW(missing.get<DetectedEnvDatabase>(), JSONDecodingError) << key;
    }
    // The port must be a whole JSON number. The library's own conversion to an integer would cut
    // 3306.5 down to 3306, so the reader has to check the type itself.
    for (const json& port : {json(3306.5), json("3306"), json(true)}) {
        json wrong = full;
        wrong["port"] = port;
        EXPECT_THROW(wrong.get<DetectedEnvDatabase>(), JSONDecodingError) << port.dump();
    }
}

TEST(ParkedFolderJSON, RequiredKeysDatesAndRoundTrip) {
    // The id is stored in small letters on purpose: reading accepts them, while writing gives
    // capitals, as checked below.
    const json stored{{"id", "0f8fad5b-d9cb-469f-a165-70867728950e"},
                      {"path", "/srv/sites"},
                      {"addedAt", "2026-03-01T10:20:30Z"},
                      {"discoveredCount", 4}};
    const ParkedFolder folder = stored.get<ParkedFolder>();
    EXPECT_FALSE(folder.lastScannedAt);
    EXPECT_EQ(folder.discoveredCount, 4);
    const json written = folder;
    EXPECT_EQ(written["id"], "0F8FAD5B-D9CB-469F-A165-70867728950E");
    // The time must come back in the same form, in UTC and whole seconds.
    EXPECT_EQ(written["addedAt"], "2026-03-01T10:20:30Z");
    EXPECT_FALSE(written.contains("lastScannedAt"));
    EXPECT_EQ(written.get<ParkedFolder>(), folder);

    for (const char* key : {"id", "path", "addedAt", "discoveredCount"}) {
        json missing = stored;
        missing.erase(key);
        EXPECT_THROW(missing.get<ParkedFolder>(), JSONDecodingError) << key;
    }
    // A missing lastScannedAt is fine, but one that is present must be a full date and time
    // without fractions of a second; a bad date is not treated as absent.
    for (const char* date : {"2026-03-01T10:20:30.123Z", "2026-03-01", "yesterday"}) {
        json wrong = stored;
        wrong["lastScannedAt"] = date;
        EXPECT_THROW(wrong.get<ParkedFolder>(), JSONDecodingError) << date;
    }
}

TEST(ParkedFolder, DisplayNameShortensOnlyAWholeHomeFolder) {
    // Fixes the home folder, since displayName compares the path with it.
    zentotest::ScopedEnvironment env({{"HOME", std::optional<std::string>("/home/ann")}});
    const auto displayed = [](std::string path) { return ParkedFolder{.path = std::move(path)}.displayName(); };
    EXPECT_EQ(displayed("/home/ann/Sites"), "~/Sites");
    EXPECT_EQ(displayed("/home/ann"), "~");
    // "/home/anna" begins with the text "/home/ann" but is another folder. A plain prefix test
    // would turn it into "~a/Sites", so the match must end at a slash or at the end of the path.
    EXPECT_EQ(displayed("/home/anna/Sites"), "/home/anna/Sites");
    EXPECT_EQ(displayed("/Volumes/Work/Sites"), "/Volumes/Work/Sites");
}
