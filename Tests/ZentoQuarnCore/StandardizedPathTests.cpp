/*
 * Checks the two path helpers, which work on the text of a path. One makes it absolute and removes
 * dots and doubled slashes without resolving links, and the other replaces a leading tilde with
 * HOME.
 */
#include "ZentoQuarnCore/Services/StandardizedPath.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using zentoquarn::expandingTilde;
using zentoquarn::standardizedPath;

TEST(StandardizedPath, ResolvesDotsAndSlashesWithoutFollowingLinks) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/srv/sites/shop/", "/srv/sites/shop"},
        {"/srv/sites/./shop", "/srv/sites/shop"},
        {"/srv/sites/tmp/../shop", "/srv/sites/shop"},
        {"/srv//sites///shop//", "/srv/sites/shop"},
        {"/", "/"},
        {"/..", "/"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(standardizedPath(input), expected) << input;
    }

    zentotest::TempDir folder;
    std::filesystem::create_directory(folder / "real");
    std::filesystem::create_directory_symlink(folder / "real", folder / "link");
    // Only the trailing slash goes. Following the link would give the path of "real" instead.
    EXPECT_EQ(standardizedPath((folder / "link/").string()), (folder / "link").string());
}

TEST(StandardizedPath, RelativePathsAreTakenFromTheWorkingFolder) {
    const auto cwd = std::filesystem::current_path().string();
    EXPECT_EQ(standardizedPath("a/../b"), cwd + "/b");
    EXPECT_EQ(standardizedPath(""), cwd);
}

TEST(StandardizedPath, TildeExpandsOnlyAtTheStart) {
    zentotest::ScopedEnvironment env({{"HOME", std::optional<std::string>("/home/tester")}});
    EXPECT_EQ(expandingTilde("~"), "/home/tester");
    EXPECT_EQ(expandingTilde("~/Sites"), "/home/tester/Sites");
    // Another user's home is not looked up; the text comes back unchanged.
    EXPECT_EQ(expandingTilde("~other/Sites"), "~other/Sites");
    EXPECT_EQ(expandingTilde("/srv/~"), "/srv/~");
}
