#include "Support/TestSupport.hpp"
#include "ZentoQuarnCore/Engine/FrameworkAndEnvDetector.hpp"

#include <gtest/gtest.h>

using namespace zentoquarn;
using zentotest::TempDir;
using Detector = FrameworkAndEnvDetector;

namespace {

// Lays out a project: a name ending in "/" is a folder, anything else a file
// (with the given text).
std::string makeProject(const TempDir& dir, const std::string& name,
                        const std::vector<std::pair<std::string, std::string>>& entries) {
    const auto root = dir / name;
    std::filesystem::create_directories(root);
    for (const auto& [entry, text] : entries) {
        if (entry.ends_with('/')) {
            std::filesystem::create_directories(root / entry);
        } else {
            std::filesystem::create_directories((root / entry).parent_path());
            zentotest::writeFile(root / entry, text);
        }
    }
    return root.string();
}

} // namespace

TEST(FrameworkAndEnvDetector, EveryRuleOfTheTableInOrder) {
    using enum DetectedFramework;
    const struct {
        std::vector<std::pair<std::string, std::string>> entries;
        DetectedFramework framework;
    } cases[] = {
        {{{"artisan", ""}, {"vite.config.js", ""}}, laravel},
        {{{"composer.json", R"({"require":{"laravel/framework":"^11"}})"}}, laravel},
        {{{"bin/console", ""}}, symfony},
        {{{"symfony.lock", ""}}, symfony},
        {{{"composer.json", R"({"require":{"symfony/framework-bundle":"7"}})"}}, symfony},
        {{{"wp-config.php", ""}}, wordpress},
        {{{"wp-config-sample.php", ""}}, wordpress},
        {{{"wp-content/", ""}}, wordpress},
        {{{"next.config.js", ""}}, nextjs},
        {{{"next.config.mjs", ""}}, nextjs},
        {{{"next.config.ts", ""}}, nextjs},
        {{{"package.json", R"({"dependencies":{"next":"14","vite":"5"}})"}}, nextjs},
        {{{"nuxt.config.ts", ""}}, nuxt},
        {{{"nuxt.config.js", ""}}, nuxt},
        {{{"package.json", R"({"dependencies":{"nuxt":"3","vite":"5"}})"}}, nuxt},
        {{{"astro.config.mjs", ""}}, astro},
        {{{"astro.config.ts", ""}}, astro},
        {{{"package.json", R"({"devDependencies":{"astro":"4","vite":"5"}})"}}, astro},
        {{{"vite.config.ts", ""}}, vite},
        {{{"vite.config.js", ""}}, vite},
        {{{"vite.config.mjs", ""}}, vite},
        {{{"package.json", R"({"devDependencies":{"vite":"5"}})"}}, vite},
        {{{"manage.py", ""}}, python},
        {{{"pyproject.toml", ""}}, python},
        {{{"requirements.txt", ""}}, python},
        {{{"go.mod", ""}, {"index.php", ""}}, go},
        {{{"public/index.php", ""}}, genericPHP},
        {{{"index.php", ""}}, genericPHP},
        {{{"composer.json", R"({"require":{"monolog/monolog":"3"}})"}}, genericPHP},
        {{{"package.json", R"({"dependencies":{"nextra":"2"}})"}, {"index.html", ""}}, staticHTML},
        {{{"Laravel.txt", "laravel/framework"}}, staticHTML},
    };
    TempDir dir;
    int index = 0;
    for (const auto& [entries, framework] : cases) {
        const auto root = makeProject(dir, std::string("p").append(std::to_string(index++)), entries);
        EXPECT_EQ(Detector::detect(root).framework, framework) << entries.front().first;
    }
}

TEST(FrameworkAndEnvDetector, ServingKindAndProxyAddressFollowTheFramework) {
    TempDir dir;
    const auto viteProject = Detector::detect(makeProject(dir, "v", {{"vite.config.ts", ""}}));
    EXPECT_EQ(viteProject.servingKind, SiteServingKind::reverseProxy);
    EXPECT_EQ(viteProject.suggestedProxyURL, "http://127.0.0.1:5173");
    EXPECT_EQ(Detector::detect(makeProject(dir, "g", {{"go.mod", ""}})).suggestedProxyURL, "http://127.0.0.1:8081");
    const auto laravelProject = Detector::detect(makeProject(dir, "l", {{"artisan", ""}}));
    EXPECT_EQ(laravelProject.servingKind, SiteServingKind::php);
    EXPECT_FALSE(laravelProject.suggestedProxyURL);
    EXPECT_EQ(Detector::detect(makeProject(dir, "s", {})).servingKind, SiteServingKind::staticFiles);
}

TEST(FrameworkAndEnvDetector, DocumentRoots) {
    const struct {
        std::vector<std::pair<std::string, std::string>> entries;
        std::string root; // relative to the project; "" for the project itself
    } cases[] = {
        {{{"composer.json", "laravel/framework"}, {"public/", ""}}, "public"},
        {{{"artisan", ""}, {"web/", ""}}, "web"},
        {{{"symfony.lock", ""}, {"public/", ""}, {"web/", ""}}, "public"},
        {{{"wp-content/", ""}, {"web/", ""}}, ""},
        {{{"wp-content/", ""}, {"web/wp-config.php", ""}}, "web"},
        {{{"package.json", "\"vite\""}, {"dist/", ""}}, ""},
        {{{"package.json", "\"vite\""}, {"dist/index.html", ""}}, "dist"},
        {{{"index.html", ""}}, ""},
        {{{"dist/index.html", ""}, {"public/index.html", ""}}, "dist"},
        {{{"public/index.html", ""}}, "public"},
        {{{"public/index.php", ""}, {"web/index.php", ""}}, "public"},
        {{{"index.php", ""}, {"public/", ""}, {"web/index.php", ""}}, "web"},
    };
    TempDir dir;
    int index = 0;
    for (const auto& [entries, root] : cases) {
        const auto project = makeProject(dir, std::string("p").append(std::to_string(index++)), entries);
        EXPECT_EQ(Detector::detect(project).documentRoot, root.empty() ? project : project + "/" + root)
            << entries.front().first;
    }
}

TEST(FrameworkAndEnvDetector, MissingFolderIsStaticHTMLServedFromItself) {
    TempDir dir;
    const auto missing = (dir / "nothing-here").string();
    const ProjectDetectionResult expected{DetectedFramework::staticHTML, SiteServingKind::staticFiles, missing,
                                          std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(Detector::detect(missing), expected);
    EXPECT_EQ(Detector::detect(missing + "/"), expected);
}

TEST(FrameworkAndEnvDetector, DetectReadsTheProjectsDotEnv) {
    TempDir dir;
    const auto project = makeProject(dir, "app", {{"artisan", ""},
                                                  {".env", "APP_URL=http://app.test\nDB_CONNECTION=sqlite\n"
                                                           "DB_PASSWORD=secret\n"}});
    const auto result = Detector::detect(project);
    EXPECT_EQ(result.envAppURL, "http://app.test");
    ASSERT_TRUE(result.detectedDatabase);
    EXPECT_EQ(result.detectedDatabase->sqlitePath, project + "/database/database.sqlite");
    EXPECT_EQ(result.detectedDatabase->database, "database.sqlite");
}

TEST(DotEnvText, LinesKeysAndValues) {
    const auto facts = Detector::parseDotEnvText("# comment\r\n"
                                                 "export DB_CONNECTION = mysql   # the usual\r\n"
                                                 "  DB_HOST=\"db.local\"\n"
                                                 "DB_DATABASE=\"shop\" # quoted then comment\n"
                                                 "db_username=ignored\n"
                                                 "DB_USERNAME=first\n"
                                                 "DB_USERNAME=  'second'  \n"
                                                 "DB_PORT=33o6\n"
                                                 "no equals sign\n"
                                                 "APP_URL=\n",
                                                 "/p");
    EXPECT_FALSE(facts.appURL);
    ASSERT_TRUE(facts.database);
    EXPECT_EQ(*facts.database, (DetectedEnvDatabase{"mysql", "db.local", 3306, "\"shop\"", "second", std::nullopt}));
}

TEST(DotEnvText, EnginesDefaults) {
    const struct {
        std::string text;
        std::optional<DetectedEnvDatabase> database;
    } cases[] = {
        {"DB_CONNECTION=pgsql", DetectedEnvDatabase{"postgresql", "127.0.0.1", 5432, "", "postgres", std::nullopt}},
        {"DB_CONNECTION= PostgreSQL ", DetectedEnvDatabase{"postgresql", "127.0.0.1", 5432, "", "postgres", std::nullopt}},
        {"DB_CONNECTION=mariadb\nDB_PORT=3307\nDB_USERNAME=", DetectedEnvDatabase{"mariadb", "127.0.0.1", 3307, "", "", std::nullopt}},
        {"DB_CONNECTION=sqlsrv", DetectedEnvDatabase{"sqlsrv", "127.0.0.1", 5432, "", "root", std::nullopt}},
        {"DB_CONNECTION=mysql\nDB_HOST=\nDB_PORT=+3310", DetectedEnvDatabase{"mysql", "127.0.0.1", 3310, "", "root", std::nullopt}},
        {"DB_CONNECTION=sqlite3\nDB_DATABASE=:memory:",
         DetectedEnvDatabase{"sqlite", "local", 0, "database.sqlite", "", "/p/database/database.sqlite"}},
        {"DB_CONNECTION=sqlite\nDB_DATABASE=/var/db/app.db", DetectedEnvDatabase{"sqlite", "local", 0, "app.db", "", "/var/db/app.db"}},
        {"DB_CONNECTION=sqlite\nDB_DATABASE=storage/app.db",
         DetectedEnvDatabase{"sqlite", "local", 0, "app.db", "", "/p/storage/app.db"}},
        {"DB_CONNECTION=   ", std::nullopt},
        {"DB_HOST=db", std::nullopt},
    };
    for (const auto& [text, database] : cases) {
        EXPECT_EQ(Detector::parseDotEnvText(text, "/p").database, database) << text;
    }
    EXPECT_EQ(Detector::parseDotEnvText("DB_CONNECTION=sqlite").database->sqlitePath, "database/database.sqlite");
    EXPECT_EQ(Detector::parseDotEnvText("DB_CONNECTION=sqlite\nDB_DATABASE=app.db").database->sqlitePath, "app.db");
}

TEST(DotEnvFile, RootDefaultsToTheFilesFolderAndUnreadableFilesGiveNothing) {
    TempDir dir;
    zentotest::writeFile(dir / ".env", "DB_CONNECTION=sqlite\nAPP_URL=https://x.test\n");
    const auto facts = Detector::parseDotEnv((dir / ".env").string());
    EXPECT_EQ(facts.database->sqlitePath, (dir / "database/database.sqlite").string());
    EXPECT_EQ(facts.appURL, "https://x.test");

    zentotest::writeFile(dir / "latin1.env", "APP_URL=http://caf\xe9.test\n");
    EXPECT_EQ(Detector::parseDotEnv((dir / "latin1.env").string()), Detector::DotEnvFacts{});
    EXPECT_EQ(Detector::parseDotEnv((dir / "missing.env").string()), Detector::DotEnvFacts{});
}

TEST(HostLabels, DomainLabel) {
    const std::string seventy = std::string(62, 'a') + "-" + std::string(7, 'b');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"My_App (v2)", "my-app-v2"}, {"Café", "caf"},       {"__--..", "site"},          {"", "site"},
        {"--Blog--", "blog"},         {"a.b c", "a-b-c"},    {"ÉCOLE", "cole"},           {"ÜBER", "ber"},
        {std::string(70, 'x'), std::string(63, 'x')},        {seventy, std::string(62, 'a') + "-"},
    };
    for (const auto& [name, label] : cases) {
        EXPECT_EQ(Detector::domainLabel(name), label) << name;
    }
}

TEST(HostLabels, SanitizeHostLabel) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" My App.Test. ", "my-app.test"}, {"a..b", "a.b"}, {"***.foo", "site.foo"}, {"...", "site"},
        {"", "site"},                      {"\tShop\n", "shop"},
    };
    for (const auto& [name, host] : cases) {
        EXPECT_EQ(Detector::sanitizeHostLabel(name), host) << name;
    }
}
