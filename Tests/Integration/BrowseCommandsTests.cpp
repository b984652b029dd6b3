/*
 * Runs the command-line program in a temporary home and checks, to the character, what opening and
 * listing sites print. Each test links its projects through the fixture first, since both commands
 * work from the sites stored by earlier runs. For opening, a fake opener placed on PATH records
 * the address it is handed, so no browser starts.
 */
#include "SiteCommandFixture.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>

using zentotest::readFile;
using zentotest::writeFile;

using BrowseCommands = SiteCommandFixture;

namespace {

// An `xdg-open` that records its arguments, one per line.
std::filesystem::path installRecordingOpener(const std::filesystem::path& folder, const std::filesystem::path& record) {
    // The script writes to a ".part" file and renames it at the end, so the record appears only
    // once it is complete. Writing it directly would let waitForFile see the path and read half a
    // line.
    writeFile(folder / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record.string() +
                                       ".part\"\nmv \"" + record.string() + ".part\" \"" + record.string() + "\"\n");
    std::filesystem::permissions(folder / "xdg-open", std::filesystem::perms::owner_all);
    return folder;
}

std::string waitForFile(const std::filesystem::path& path) {
    // Gives up after 400 waits of 25 ms, about ten seconds. The result is then an empty string, so
    // the caller's comparison fails instead of hanging.
    for (int i = 0; i < 400 && !std::filesystem::exists(path); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return std::filesystem::exists(path) ? readFile(path) : std::string();
}

} // namespace

TEST_F(BrowseCommands, OpenHandsTheSiteURLToTheDesktop) {
    auto app = makeProject("app");
    ok({"link", "--alias", "www.app.test"}, app);
    auto bin = installRecordingOpener(home / "bin", home / "opened.txt");
    zentotest::ProgramOptions options;
    // The recording folder goes first to win over an installed xdg-open; the old PATH stays behind
    // it because the script still needs mv.
    options.environment["PATH"] = bin.string() + ":" + std::getenv("PATH");

    options.workingDirectory = app;
    auto result = zentotest::runCLI(home.path(), {"open"}, options);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "Opened http://app.test:8080\n");
    EXPECT_EQ(waitForFile(home / "opened.txt"), "http://app.test:8080\n");

    // open matches domain and name only, never an alias.
    options.workingDirectory = home.path();
    // Run from the home folder, which is not linked, so the current directory cannot supply a
    // match either.
    result = zentotest::runCLI(home.path(), {"open", "www.app.test"}, options);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "No linked site found for current directory or query.\n");

    // Without an opener on PATH nothing opens, and the command says so.
    options.environment["PATH"] = (home / "empty").string();
    result = zentotest::runCLI(home.path(), {"open", "APP.TEST"}, options);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error: cannot open http://app.test:8080: xdg-open was not found on PATH. Open the address "
                          "in a browser yourself.\n");
}

TEST_F(BrowseCommands, SitesListsOneAlignedLinePerSite) {
    EXPECT_EQ(ok({"ls"}), "No local sites configured yet. Run `zentoquarn link` or `zentoquarn import --apply`.\n");

    auto shop = makeProject("shop", {{"index.html", "x"}});
    auto api = makeProject("api", {{"artisan", ""}});
    ok({"link", "--alias", "www.shop.test", "--alias", "shop.lan"}, shop);
    ok({"link", "a-very-long-name-for-an-api", "--https"}, api);

    // The api site comes first although it was linked second. Its URL fills the column at the dot
    // (8 + 27 + 1 = 36), so "test" is cut with no ellipsis; the shop URL has 21 characters and
    // gets 15 spaces.
    const std::string expected =
        // 36 columns for the URL (the long one loses its tail), 11 for the framework.
        "  [HTTPS] https://a-very-long-name-for-an-api.  Laravel" + std::string(4, ' ') + "  " + api.string() + "\n" +
        "  [HTTP ] http://shop.test:8080" + std::string(15, ' ') + "  Static HTML  " + shop.string() +
        " [aliases: www.shop.test, shop.lan]\n";
    EXPECT_EQ(ok({"sites"}), expected);
    EXPECT_EQ(ok({"list"}), expected);
}

TEST_F(BrowseCommands, SitesAsJSONIsTheStoredRecords) {
    auto app = makeProject("app");
    ok({"link"}, app);
    auto printed = nlohmann::json::parse(ok({"sites", "--json"}));
    // Compared as parsed values, so spacing and key order in the output do not matter.
    EXPECT_EQ(printed, sites());
    EXPECT_EQ(printed.at(0).at("domain"), "app.test");
}
