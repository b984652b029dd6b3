#include "SiteCommandFixture.hpp"

#include <sys/stat.h>
#include <thread>

using zentotest::readFile;
using zentotest::writeFile;

namespace {

std::vector<std::string> domainsOf(const nlohmann::json& sites) {
    std::vector<std::string> domains;
    for (const auto& site : sites) {
        domains.push_back(site.at("domain"));
    }
    return domains;
}

} // namespace

using SiteCommands = SiteCommandFixture;

TEST_F(SiteCommands, LinkNamesTheSiteAfterTheFolderAndDetectsTheFramework) {
    auto app = makeProject("code/My App", {{"artisan", "#!/usr/bin/env php\n"}, {"public/index.php", "<?php\n"}});
    EXPECT_EQ(ok({"link"}, app),
              "Linked my-app.test -> " + app.string() + "\nURL: http://my-app.test:8080 (Laravel, HTTP)\n");

    auto site = sites().at(0);
    EXPECT_EQ(site.at("name"), "My App");
    EXPECT_EQ(site.at("framework"), "laravel");
    EXPECT_EQ(site.at("documentRoot"), (app / "public").string());
    EXPECT_EQ(site.at("isParked"), false);
    EXPECT_FALSE(std::filesystem::exists(settingsFile())) << "no new extra TLD, so no settings save";
}

TEST_F(SiteCommands, LinkOptions) {
    auto blog = makeProject("blog", {{"index.html", "<h1>hi</h1>"}});
    auto vite = makeProject("ui", {{"vite.config.js", "export default {}\n"}});

    // A positional name with dots keeps them; a relative --path resolves against the current folder.
    EXPECT_EQ(ok({"link", "blog.app", "--path", "blog"}, home.path()),
              "Linked blog.app.test -> " + blog.string() + "\nURL: http://blog.app.test:8080 (Static HTML, HTTP)\n");

    // --proxy wins over the detector; --alias under another TLD adds that TLD.
    EXPECT_EQ(ok({"link", "--proxy", "http://127.0.0.1:4000", "--alias", "WWW.UI.lan"}, vite),
              "Linked ui.test -> " + vite.string() + "\nURL: http://ui.test:8080 (Vite, HTTP)\n");
    auto ui = sites().at(1);
    EXPECT_EQ(ui.at("kind"), "reverseProxy");
    EXPECT_EQ(ui.at("proxyTargetURL"), "http://127.0.0.1:4000");
    EXPECT_EQ(ui.at("aliases"), nlohmann::json::array({"www.ui.lan"}));
    EXPECT_EQ(settings().at("extraTLDs"), nlohmann::json::array({"localtest", "zento", "lan"}));

    // --https mints a certificate for every name of the site.
    EXPECT_EQ(ok({"link", "--https", "--alias", "api.ui.test"}, vite),
              "Linked ui.test -> " + vite.string() + "\nURL: https://ui.test:8443 (Vite, HTTPS)\n");
    EXPECT_TRUE(std::filesystem::exists(certificate("ui.test")));
    EXPECT_TRUE(std::filesystem::exists(certificate("api.ui.test")));
    EXPECT_EQ(sites().at(1).at("proxyTargetURL"), "http://127.0.0.1:5173") << "re-link asks the detector again";

    // A --tld browsers force onto HTTPS switches HTTPS on without --https.
    EXPECT_EQ(ok({"link", "--tld", "*.DEV"}, blog),
              "Linked blog.dev -> " + blog.string() + "\nURL: https://blog.dev:8443 (Static HTML, HTTPS)\n"
              "Replaced blog.app.test, which was linked to the same folder.\n");
    // An invalid --tld falls back to the primary TLD.
    EXPECT_EQ(ok({"link", "--tld", "not_valid"}, blog),
              "Linked blog.test -> " + blog.string() + "\nURL: http://blog.test:8080 (Static HTML, HTTP)\n"
              "Replaced blog.dev, which was linked to the same folder.\n");
    EXPECT_EQ(domainsOf(sites()), (std::vector<std::string>{"blog.test", "ui.test"}));
}

TEST_F(SiteCommands, RelinkKeepsTheIdentityOfTheSite) {
    auto app = makeProject("shop", {{"index.php", "<?php\n"}});
    ok({"link", "--alias", "www.shop.test"}, app);
    auto first = sites().at(0);

    // Another name for the same folder replaces the site: same id, new domain, aliases kept.
    ok({"link", "store"}, app);
    ASSERT_EQ(sites().size(), 1u);
    auto second = sites().at(0);
    EXPECT_EQ(second.at("id"), first.at("id"));
    EXPECT_EQ(second.at("domain"), "store.test");
    EXPECT_EQ(second.at("aliases"), nlohmann::json::array({"www.shop.test"}));
}

// A site served as a reverse proxy is shown as one: by the framework its
// folder shows, else as a proxy, never as the static-HTML fallback.
TEST_F(SiteCommands, AProxySiteIsShownAsOne) {
    auto empty = makeProject("prox");
    auto vite = makeProject("ui", {{"vite.config.js", "export default {}\n"}});
    EXPECT_EQ(ok({"link", "prox", "--proxy", "http://127.0.0.1:5173"}, empty),
              "Linked prox.test -> " + empty.string() + "\nURL: http://prox.test:8080 (Reverse Proxy, HTTP)\n");
    EXPECT_EQ(ok({"link", "--proxy", "http://127.0.0.1:4000"}, vite),
              "Linked ui.test -> " + vite.string() + "\nURL: http://ui.test:8080 (Vite, HTTP)\n");
    EXPECT_EQ(ok({"sites"}), "  [HTTP ] http://prox.test:8080" + std::string(15, ' ') + "  Proxy" +
                                 std::string(6, ' ') + "  " + empty.string() + "\n" +
                                 "  [HTTP ] http://ui.test:8080" + std::string(17, ' ') + "  Vite" +
                                 std::string(7, ' ') + "  " + vite.string() + "\n");
    // The same folder served from its files again is static HTML once more.
    EXPECT_EQ(ok({"link", "prox"}, empty),
              "Linked prox.test -> " + empty.string() + "\nURL: http://prox.test:8080 (Static HTML, HTTP)\n");
}

// One folder is one site: a link that takes the place of another site says so.
TEST_F(SiteCommands, ALinkNamesTheSiteItReplaced) {
    auto stat = makeProject("stat", {{"index.html", "x"}});
    ok({"link"}, stat);
    EXPECT_EQ(ok({"link", "other", "--path", stat.string()}, home.path()),
              "Linked other.test -> " + stat.string() + "\nURL: http://other.test:8080 (Static HTML, HTTP)\n"
              "Replaced stat.test, which was linked to the same folder.\n");
    EXPECT_EQ(domainsOf(sites()), std::vector<std::string>{"other.test"});
    // Linking the same site again, or another folder under its domain, replaces nothing by another name.
    EXPECT_EQ(ok({"link", "other"}, stat).find("Replaced"), std::string::npos);
    EXPECT_EQ(ok({"link", "other"}, makeProject("moved", {{"index.html", "y"}})).find("Replaced"),
              std::string::npos);
}

TEST_F(SiteCommands, LinkRejectsWhatIsNotAFolder) {
    writeFile(home / "file.txt", "x");
    auto result = run({"link", "--path", "file.txt"}, home.path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error: directory not found: " + (home / "file.txt").string() + "\n");
    // "~" is the shell's business for link.
    result = run({"link", "--path", "~"}, home.path());
    EXPECT_EQ(result.err, "Error: directory not found: " + (home / "~").string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(sitesFile()));
}

TEST_F(SiteCommands, UnlinkByNameOrByFolder) {
    auto one = makeProject("one");
    auto two = makeProject("two");
    auto three = makeProject("three");
    ok({"link", "same"}, one);
    ok({"link", "same", "--tld", "zento"}, two);
    ok({"link", "other"}, three);

    auto result = run({"unlink", "nothing"}, one);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "No matching site found to unlink.\n");

    EXPECT_EQ(ok({"unlink", "SAME"}, home.path()), "Unlinked 2 site(s).\n");
    EXPECT_EQ(ok({"unlink", ""}, three), "Unlinked 1 site(s).\n");
    EXPECT_TRUE(sites().empty());
}

TEST_F(SiteCommands, ParkAndUnparkAFolderTree) {
    auto parent = makeProject("Sites");
    makeProject("Sites/alpha", {{"index.html", "a"}});
    makeProject("Sites/Beta Shop", {{"artisan", ""}});
    makeProject("Sites/node_modules");
    makeProject("Sites/.hidden");
    writeFile(parent / "notes.txt", "not a site");
    auto linked = makeProject("Sites/linked");
    ok({"link", "linked"}, linked);

    EXPECT_EQ(ok({"park", "~/Sites"}), "Parked " + parent.string() + " (3 total sites).\n");
    EXPECT_EQ(domainsOf(sites()), (std::vector<std::string>{"alpha.test", "beta-shop.test", "linked.test"}));
    EXPECT_EQ(parkedFolders().size(), 1u);

    // Parking again rescans without a second entry.
    makeProject("Sites/gamma");
    EXPECT_EQ(ok({"park"}, parent), "Parked " + parent.string() + " (4 total sites).\n");
    EXPECT_EQ(parkedFolders().size(), 1u);

    auto missing = run({"park", "~/Nowhere"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "Error: folder does not exist: " + (home / "Nowhere").string() + "\n");

    // Unparking keeps the linked site inside the folder.
    EXPECT_EQ(ok({"unpark", "~/Sites/"}), "Unparked " + parent.string() + ".\n");
    EXPECT_EQ(domainsOf(sites()), (std::vector<std::string>{"linked.test"}));
    EXPECT_TRUE(parkedFolders().empty());

    auto notParked = run({"unpark"}, parent);
    EXPECT_EQ(notParked.exitCode, 1);
    EXPECT_EQ(notParked.err, "Folder is not parked: " + parent.string() + "\n");
}

TEST_F(SiteCommands, LinkingAParkedSiteTurnsItIntoALinkedOne) {
    auto parent = makeProject("Sites");
    auto alpha = makeProject("Sites/alpha");
    ok({"park"}, parent);
    auto parkedID = sites().at(0).at("id");
    ok({"link"}, alpha);
    auto site = sites().at(0);
    EXPECT_EQ(site.at("id"), parkedID);
    EXPECT_EQ(site.at("isParked"), false);
    EXPECT_FALSE(site.contains("parkedFolderID") && !site.at("parkedFolderID").is_null());
}

// A parked site keeps the serving kind it was found with: a folder that gets
// its index.php later is still served as static files, and the listing says
// so (not "PHP") and how to change it, from the moment the file is there, as
// the server's refusal of its PHP files does; a link looks at the folder again.
TEST_F(SiteCommands, AParkedSiteThatBecamePHPIsListedAsServed) {
    auto parent = makeProject("Sites");
    auto blog = makeProject("Sites/blog", {{"index.html", "b"}});
    ok({"park"}, parent);
    const std::string url = "http://blog.test:8080";
    const std::string urlColumn = url + std::string(36 - url.size(), ' ');
    const std::string staticLine = "  [HTTP ] " + urlColumn + "  Static HTML  " + blog.string();
    const std::string hint = " [served as static files: run `zentoquarn link` in the folder to serve it as PHP]";
    EXPECT_EQ(ok({"sites"}), staticLine + "\n");
    writeFile(blog / "index.php", "<?php echo 'hi';");
    EXPECT_EQ(ok({"sites"}), staticLine + hint + "\n") << "before any rescan";
    ok({"park"}, parent);
    ASSERT_EQ(sites().size(), 1u);
    EXPECT_EQ(sites().at(0).at("kind"), "staticFiles");
    EXPECT_EQ(sites().at(0).at("framework"), "genericPHP");
    EXPECT_EQ(ok({"sites"}), "  [HTTP ] " + urlColumn + "  Static HTML  " + blog.string() +
                                 " [served as static files: run `zentoquarn link` in the folder to serve it as PHP]\n");

    ok({"link"}, blog);
    EXPECT_EQ(sites().at(0).at("kind"), "php");
    EXPECT_EQ(ok({"sites"}), "  [HTTP ] " + urlColumn + "  PHP          " + blog.string() + "\n");
}

TEST_F(SiteCommands, AnUnreadableRegistryIsNeverOverwritten) {
    auto app = makeProject("app");
    const std::string corrupt = "{ this is not the registry";
    writeFile(sitesFile(), corrupt);

    struct Case {
        std::vector<std::string> args;
        std::string errorPrefix;
    };
    for (const Case& c : std::vector<Case>{{{"link"}, "Error saving sites.json: "},
                                           {{"park"}, "Error saving registry: "},
                                           {{"unlink"}, "No matching site found to unlink.\n"},
                                           {{"unpark"}, "Folder is not parked: "},
                                           {{"secure", "all"}, "No matching site found."},
                                           {{"unsecure"}, "No matching site found."}}) {
        auto result = run(c.args, app);
        EXPECT_EQ(result.exitCode, 1) << c.args[0];
        EXPECT_EQ(result.out, "") << c.args[0];
        EXPECT_TRUE(result.err.starts_with(c.errorPrefix)) << c.args[0] << ": " << result.err;
        EXPECT_EQ(readFile(sitesFile()), corrupt) << c.args[0];
    }
    // Listing does not pass the unreadable registry off as an empty one.
    for (const std::vector<std::string>& listing : {std::vector<std::string>{"sites"}, {"sites", "--json"}}) {
        auto result = run(listing);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.starts_with("Error reading sites.json: The existing file " + sitesFile().string() +
                                           " could not be read (parse error at line 1, column "))
            << result.err;
        EXPECT_TRUE(result.err.ends_with("). Repair or remove it, then try again.\n")) << result.err;
    }
}

TEST_F(SiteCommands, ATruncatedRegistryIsReportedByTheListing) {
    auto app = makeProject("app");
    ok({"link"}, app);
    const std::string whole = readFile(sitesFile());
    writeFile(sitesFile(), whole.substr(0, whole.size() / 2));
    auto result = run({"sites"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("Error reading sites.json: The existing file " + sitesFile().string() +
                                       " could not be read (parse error at line "))
        << result.err;
}

TEST_F(SiteCommands, CommandsRefuseADeletedWorkingFolderAndTheRootFolder) {
    auto gone = makeProject("gone");
    ok({"link", "keep"}, makeProject("kept"));
    const std::string sitesBefore = readFile(sitesFile());
    // A shell still inside a folder that was removed: the program starts there.
    const std::string missing = "Error: the current folder no longer exists. Change to an existing folder and try again.\n";
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"link"}, {"link", "--path", "sub"}, {"park"}, {"unpark"}, {"unlink"}, {"secure"}, {"open"}, {"env"}}) {
        zentotest::ProgramOptions options;
        options.environment = {{"HOME", home.path().string()},
                               {"XDG_DATA_HOME", (home.path() / ".local/share").string()},
                               {"XDG_CONFIG_HOME", (home.path() / ".config").string()}};
        std::vector<std::string> shellArgs = {"-c", "cd \"$1\" && rmdir \"$1\" && shift && exec \"$@\"", "sh",
                                              gone.string(), ZENTO_CLI_PATH};
        shellArgs.insert(shellArgs.end(), args.begin(), args.end());
        auto result = zentotest::runProgram("sh", shellArgs, options);
        EXPECT_EQ(result.exitCode, 1) << args[0];
        EXPECT_EQ(result.out, "") << args[0];
        EXPECT_EQ(result.err, missing) << args[0];
        std::filesystem::create_directories(gone);
    }
    EXPECT_EQ(readFile(sitesFile()), sitesBefore);

    for (const auto& [args, in] : std::vector<std::pair<std::vector<std::string>, std::filesystem::path>>{
             {{"link"}, "/"}, {{"link", "--path", "/"}, home.path()}, {{"park", "/"}, home.path()}, {{"park"}, "/"}}) {
        auto result = run(args, in);
        EXPECT_EQ(result.exitCode, 1) << args[0];
        EXPECT_EQ(result.err, "Error: the root folder / cannot be a site folder.\n") << args[0];
    }
    EXPECT_EQ(readFile(sitesFile()), sitesBefore);
}

TEST_F(SiteCommands, UnreadableSettingsAreLeftAloneByLink) {
    auto app = makeProject("app");
    const std::string corrupt = "{\"primaryTLD\": 7}";
    writeFile(settingsFile(), corrupt);
    // The new extra TLD cannot be stored; the site is linked all the same.
    EXPECT_EQ(ok({"link", "--tld", "lan"}, app),
              "Linked app.lan -> " + app.string() + "\nURL: http://app.lan:8080 (Static HTML, HTTP)\n");
    EXPECT_EQ(readFile(settingsFile()), corrupt);
    EXPECT_EQ(sites().at(0).at("domain"), "app.lan");
}

TEST_F(SiteCommands, ConcurrentLinksAllSurvive) {
    constexpr int kLinksPerWriter = 60;
    // Two writers, each linking its own folders one after the other, as two
    // shells running `zentoquarn link` in loops would.
    auto writer = [&](const std::string& prefix) {
        for (int i = 0; i < kLinksPerWriter; ++i) {
            auto folder = makeProject(prefix + std::to_string(i));
            auto result = run({"link"}, folder);
            EXPECT_EQ(result.exitCode, 0) << result.err;
        }
    };
    std::thread first(writer, "a");
    std::thread second(writer, "b");
    first.join();
    second.join();

    EXPECT_EQ(sites().size(), 2u * kLinksPerWriter) << "no link lost to the other writer";
    struct stat info {};
    ASSERT_EQ(::stat((productFolder() / ".registry.lock").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}
