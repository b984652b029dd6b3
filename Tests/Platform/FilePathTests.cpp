#include "Platform/FilePath.hpp"
#include "Platform/TextOrdering.hpp"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

TEST(FilePath, StandardizedPathIsAbsoluteWithoutDotsOrTrailingSlashes) {
    const std::string current = std::filesystem::current_path().string();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/a/b", "/a/b"},    {"/a/./b/", "/a/b"},   {"/a/b/../c", "/a/c"}, {"//a//b//", "/a/b"},
        {"/", "/"},          {"/..", "/"},          {"rel/x", current + "/rel/x"},
        {".", current},      {"", current},
    };
    for (const auto& [given, expected] : cases) {
        EXPECT_EQ(platform::standardizedPath(given), expected) << "'" << given << "'";
    }
}

TEST(FilePath, LastPathComponent) {
    EXPECT_EQ(platform::lastPathComponent("/p/database/app.sqlite"), "app.sqlite");
    EXPECT_EQ(platform::lastPathComponent("/a/b/"), "b");
    EXPECT_EQ(platform::lastPathComponent("app.db"), "app.db");
    EXPECT_EQ(platform::lastPathComponent("/"), "/");
    EXPECT_EQ(platform::lastPathComponent(""), "");
}

TEST(TextOrdering, IgnoresCaseAndKeepsEqualNamesInTheirOrderUnderAStableSort) {
    std::vector<std::string> names{"beta", "Alpha", "alpha", "Ölçek", "10", "a-b", "a.b", "zeta"};
    std::stable_sort(names.begin(), names.end(), platform::localizedCaseInsensitiveLess);
    EXPECT_EQ(names, (std::vector<std::string>{"10", "a-b", "a.b", "Alpha", "alpha", "beta", "zeta", "Ölçek"}));
}
