#include "Platform/Regex.hpp"

#include <gtest/gtest.h>

using platform::Regex;

TEST(Regex, FindsGroupsAndMarksThoseThatTookNoPart) {
    const Regex pattern(R"((\d)(\d)|php(\d)\.(\d))");
    const std::string text = "use php8.3 here";
    const auto match = pattern.find(text);
    ASSERT_TRUE(match);
    EXPECT_EQ((*match)[0], "php8.3");
    EXPECT_EQ(Regex::offsetIn(text, (*match)[0]), 4u);
    EXPECT_EQ((*match)[1].data(), nullptr);
    EXPECT_EQ((*match)[3], "8");
    EXPECT_FALSE(pattern.find(text, 5)) << "a search from a later position sees only what follows";
}

TEST(Regex, LineStartsKeepTheirMeaningAfterTheFirstMatch) {
    // "^" in multi-line mode is a line start of the whole text, never the resume point.
    const Regex upstream(R"((?m)^upstream (\w+))");
    std::vector<std::string> names;
    for (const auto& match : upstream.findAll("upstream a\nupstream b upstream c\nupstream d")) {
        names.emplace_back(match[1]);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "d"}));
    EXPECT_EQ(Regex("x*").findAll("ab").size(), 3u) << "empty matches move on and end";
}

TEST(Regex, WholeMatchesReplacementsAndBrokenPatterns) {
    const Regex header(R"(\[(\d{4})\] (\w+))");
    EXPECT_TRUE(header.matchesWhole("[2026] info"));
    EXPECT_FALSE(header.matchesWhole("[2026] info!"));
    EXPECT_EQ(Regex(R"((?i)(bearer\s+)\S+)").replacingAll("Bearer abc and bearer xyz", R"(\1[REDACTED])"),
              "Bearer [REDACTED] and bearer [REDACTED]");
    const Regex broken("(unclosed");
    EXPECT_FALSE(broken.ok());
    EXPECT_FALSE(broken.find("(unclosed"));
    EXPECT_EQ(broken.replacingAll("text", "x"), "text");
    EXPECT_TRUE(Regex("ab", {.caseSensitive = false}).containsMatch("xAB"));
}
