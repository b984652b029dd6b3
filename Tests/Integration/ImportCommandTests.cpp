#include "Support/TestSupport.hpp"
#include "ZentoQuarnCore/Services/SiteRegistryStore.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace zentoquarn;
using zentotest::readFile;
using zentotest::runCLI;
using zentotest::TempDir;
using zentotest::writeFile;

namespace {

namespace fs = std::filesystem;

const std::string kHint = "\nRun `zentoquarn import --apply` (add `--convert-tld` or `--https` if desired) to import.\n";

// The registry folder `runCLI` gives the program inside the temporary home.
SiteRegistryStore storeIn(const TempDir& home) {
    return SiteRegistryStore(home / ".local/share/Kelvane/ZentoQuarn");
}

void makeProject(const fs::path& folder, const std::vector<std::string>& files = {}) {
    fs::create_directories(folder);
    for (const auto& file : files) {
        writeFile(folder / file, "");
    }
}

// A Valet installation with two linked sites (one of them broken) and a
// parked folder, and a LocalWP list with one site.
void installTools(const TempDir& home) {
    const fs::path valet = home / ".config/valet";
    makeProject(home / "code/shop", {"index.php"});
    makeProject(home / "parked/blog", {"index.html"});
    fs::create_directories(valet / "Sites");
    fs::create_directories(valet / "Certificates");
    fs::create_symlink(home / "code/shop", valet / "Sites/shop");
    fs::create_symlink(home / "code/gone", valet / "Sites/gone");
    writeFile(valet / "Certificates/shop.local.crt", "");
    writeFile(valet / "Nginx/shop.conf",
              "server {\n server_name shop.local;\n root " + (home / "code/shop").string() +
                  ";\n fastcgi_pass unix:$herd_sock_82;\n}\n");
    writeFile(valet / "config.json", R"({"tld": "local", "paths": ["~/parked"]})");
    makeProject(home / "Local Sites/press");
    writeFile(home / "Library/Application Support/Local/sites.json",
              R"({"x": {"path": "~/Local Sites/press", "name": "Press", "domain": "press.test",
                        "services": {"php": {"version": "8.1.2"}}}})");
}

} // namespace

TEST(ImportCommand, PreviewWithoutToolsPrintsTheFrameOnly) {
    TempDir home;
    auto result = runCLI(home.path(), {"import"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "Detected external environments (read-only preview):\n\n" + kHint);
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(fs::exists(home / ".local/share/Kelvane/ZentoQuarn/sites.json"));
}

TEST(ImportCommand, PreviewListsSourcesAndSelectedSitesByteForByte) {
    TempDir home;
    installTools(home);
    const std::string sources = "Detected external environments (read-only preview):\n"
                                "  \u2022 Laravel Valet: TLD *.local \u00B7 3 sites, 1 parked folders\n"
                                "  \u2022 Local (LocalWP): 1 WordPress sites in sites.json\n"
                                "\n";
    const std::string blog = "  [Valet] [HTTP ] blog.local -> " + (home / "parked/blog").string() + "\n";
    const std::string gone = "  [Valet] [MISS ] gone.local -> " + (home / "code/gone").string() + "\n";
    const std::string press = "  [LocalWP] [HTTP ] press.test -> " + (home / "Local Sites/press").string() + " PHP 8.1\n";
    const std::string shop = "  [Valet] [HTTPS] shop.local -> " + (home / "code/shop").string() + " PHP 8.2\n";

    auto all = runCLI(home.path(), {"import", "--source"});
    EXPECT_EQ(all.exitCode, 0);
    EXPECT_EQ(all.out, sources + blog + gone + press + shop + kHint);

    auto valet = runCLI(home.path(), {"import", "--source", "VALET"});
    EXPECT_EQ(valet.out, sources + blog + gone + shop + kHint);

    auto nothing = runCLI(home.path(), {"import", "--source", "nginx"});
    EXPECT_EQ(nothing.out, sources + kHint);
    EXPECT_FALSE(fs::exists(home / ".local/share/Kelvane/ZentoQuarn/sites.json"));
}

TEST(ImportCommand, ApplyMergesExistingFoldersAndRecordsNewTLDs) {
    TempDir home;
    installTools(home);

    auto first = runCLI(home.path(), {"import", "--apply", "--https"});
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out, "Imported: +3 sites, ~0 updated, +1 parked folders (0 skipped).\n");

    auto store = storeIn(home);
    const auto registry = store.loadRegistry();
    std::vector<std::string> domains;
    for (const auto& site : registry.sites) {
        domains.push_back(site.domain);
        EXPECT_TRUE(site.httpsEnabled) << site.domain;
    }
    EXPECT_EQ(domains, (std::vector<std::string>{"blog.local", "press.test", "shop.local"}));
    ASSERT_EQ(registry.parkedFolders.size(), 1u);
    EXPECT_EQ(registry.parkedFolders[0].path, (home / "parked").string());
    const auto extras = store.loadSettings().extraTLDs;
    EXPECT_NE(std::find(extras.begin(), extras.end(), "local"), extras.end());
    // No certificate is minted by an import.
    EXPECT_FALSE(fs::exists(home / ".local/share/Kelvane/ZentoQuarn/certs"));

    // Under the primary TLD the sites have new domains, but their folders are
    // registered already.
    auto again = runCLI(home.path(), {"import", "--apply", "--convert-tld"});
    EXPECT_EQ(again.out, "Imported: +0 sites, ~0 updated, +0 parked folders (3 skipped).\n");
    auto updated = runCLI(home.path(), {"import", "--apply", "--update"});
    EXPECT_EQ(updated.out, "Imported: +0 sites, ~3 updated, +0 parked folders (0 skipped).\n");
}

TEST(ImportCommand, ApplyRefusesToOverwriteAnUnreadableRegistry) {
    TempDir home;
    installTools(home);
    writeFile(home / ".local/share/Kelvane/ZentoQuarn/sites.json", "{ not json");
    auto result = runCLI(home.path(), {"import", "--apply"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.starts_with("Import failed: ")) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(readFile(home / ".local/share/Kelvane/ZentoQuarn/sites.json"), "{ not json");
}

TEST(EnvCommand, SyncWritesTheLinkedSiteAddress) {
    TempDir home;
    const fs::path project = home / "code/shop";
    makeProject(project);
    writeFile(project / ".env", "APP_NAME=Shop\r\nAPP_URL=http://localhost\r\n");
    auto store = storeIn(home);
    store.saveRegistry({LocalSite::make({.name = "shop",
                                         .domain = "shop.test",
                                         .tld = "test",
                                         .rootPath = project.string() + "/",
                                         .documentRoot = project.string(),
                                         .httpsEnabled = true})},
                       {});

    zentotest::ProgramOptions options;
    options.workingDirectory = project;
    for (std::vector<std::string> args : {std::vector<std::string>{"env"}, {"env", "URL"}}) {
        auto result = runCLI(home.path(), args, options);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, "Updated " + (project / ".env").string() + ": APP_URL=https://shop.test:8443\n");
    }
    EXPECT_EQ(readFile(project / ".env"), "APP_NAME=Shop\r\nAPP_URL=https://shop.test:8443\r\n");

    fs::remove(project / ".env");
    auto missing = runCLI(home.path(), {"env", "sync"}, options);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "Error: .env file not found at " + (project / ".env").string() + "\n");
}

TEST(EnvCommand, MailWorksInAnyFolderAndUnknownWordsAreUsageErrors) {
    TempDir home;
    const fs::path project = home / "loose";
    makeProject(project);
    writeFile(project / ".env", "MAIL_MAILER=log");
    zentotest::ProgramOptions options;
    options.workingDirectory = project;

    auto notLinked = runCLI(home.path(), {"env", "sync"}, options);
    EXPECT_EQ(notLinked.exitCode, 1);
    EXPECT_EQ(notLinked.err, "Current directory is not linked in ZentoQuarn. Run `zentoquarn link` first.\n");

    auto mail = runCLI(home.path(), {"env", "SMTP"}, options);
    EXPECT_EQ(mail.exitCode, 0) << mail.err;
    EXPECT_EQ(mail.out, "Configured ZentoQuarn SMTP Mail Catcher (127.0.0.1:2525) in " + (project / ".env").string() + "\n");
    EXPECT_EQ(readFile(project / ".env"), "MAIL_MAILER=smtp\nMAIL_HOST=127.0.0.1\nMAIL_PORT=2525\n"
                                          "MAIL_USERNAME=zentoquarn\nMAIL_PASSWORD=null\nMAIL_ENCRYPTION=null\n"
                                          "MAIL_FROM_ADDRESS=\"hello@test\"");

    auto usage = runCLI(home.path(), {"env", "reset"}, options);
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_EQ(usage.err, "Usage: zentoquarn env <sync|mail>\n");
    EXPECT_EQ(usage.out, "");
}

namespace {

// Long enough for any run on a loaded machine; a run that blocks on a FIFO
// or reads /dev/zero is killed then, and fails the test instead of hanging it.
constexpr const char* kHangGuardSeconds = "120";

// `runCLI` through timeout(1), which ends a hung run with status 137.
zentotest::ProgramResult runCLIWithHangGuard(const TempDir& home, const std::vector<std::string>& args,
                                             const fs::path& workingDirectory) {
    zentotest::ProgramOptions options;
    options.workingDirectory = workingDirectory;
    options.environment = {{"HOME", home.path().string()},
                           {"XDG_DATA_HOME", (home / ".local/share").string()},
                           {"XDG_CONFIG_HOME", (home / ".config").string()},
                           {"XDG_CACHE_HOME", (home / ".cache").string()},
                           {"XDG_STATE_HOME", (home / ".local/state").string()}};
    std::vector<std::string> guarded{"-s", "KILL", kHangGuardSeconds, ZENTO_CLI_PATH};
    guarded.insert(guarded.end(), args.begin(), args.end());
    return zentotest::runProgram("timeout", guarded, options);
}

} // namespace

TEST(ImportCommand, FilesThatAreNoRegularFilesContributeNothingAtOnce) {
    TempDir home;
    const fs::path valet = home / ".config/valet";
    makeProject(home / "code/shop", {"index.html"});
    fs::create_directories(valet / "Sites");
    fs::create_symlink(home / "code/shop", valet / "Sites/shop");
    // Without a writer each FIFO would block a plain open for ever; the link
    // to /dev/zero would be read without end.
    fs::create_directories(valet / "Nginx");
    ASSERT_EQ(::mkfifo((valet / "config.json").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((valet / "Nginx/shop.conf").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", valet / "Nginx/zero.conf");
    const fs::path local = home / ".config/Local";
    fs::create_directories(local);
    ASSERT_EQ(::mkfifo((local / "sites.json").c_str(), 0600), 0);
    const fs::path macLocal = home / "Library/Application Support/Local";
    fs::create_directories(macLocal);
    fs::create_symlink("/dev/zero", macLocal / "sites.json");

    auto result = runCLIWithHangGuard(home, {"import"}, home.path());

    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Valet is still found by its Sites folder, under the default TLD.
    EXPECT_EQ(result.out, "Detected external environments (read-only preview):\n"
                          "  \u2022 Laravel Valet: TLD *.test \u00B7 1 sites, 0 parked folders\n"
                          "\n"
                          "  [Valet] [HTTP ] shop.test -> " +
                              (home / "code/shop").string() + "\n" + kHint);
}

TEST(EnvCommand, AnEnvThatIsNoRegularFileIsReportedAtOnce) {
    TempDir home;
    const fs::path project = home / "loose";
    makeProject(project);
    const std::string error = "Error: .env file not found at " + (project / ".env").string() + "\n";

    ASSERT_EQ(::mkfifo((project / ".env").c_str(), 0600), 0);
    auto fifo = runCLIWithHangGuard(home, {"env", "mail"}, project);
    EXPECT_EQ(fifo.exitCode, 1);
    EXPECT_EQ(fifo.err, error);

    fs::remove(project / ".env");
    fs::create_symlink("/dev/zero", project / ".env");
    auto zero = runCLIWithHangGuard(home, {"env", "mail"}, project);
    EXPECT_EQ(zero.exitCode, 1);
    EXPECT_EQ(zero.err, error);
    EXPECT_TRUE(fs::is_symlink(project / ".env"));
}
