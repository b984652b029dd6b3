#include "ZentoQuarnCLI/ZentoQuarnCLIRunner.hpp"

#include <gtest/gtest.h>

using zentoquarn::CommandArguments;
using Runner = zentoquarn::ZentoQuarnCLIRunner;

TEST(ArgumentReaders, ValueAfterFlag) {
    struct Case {
        CommandArguments args;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{"--tld"}, std::nullopt},
        {{"--tld", "--https"}, "--https"},
        {{"--tld", "a", "--tld", "b"}, "a"},
        {{"x", "--TLD", "a"}, std::nullopt},
        {{"x", "--tld", "zento"}, "zento"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Runner::value("--tld", c.args), c.expected);
    }
}

TEST(ArgumentReaders, AllValuesNeverExamineACollectedValueAsAFlag) {
    EXPECT_EQ(Runner::allValues("--alias", {"--alias", "a", "--alias", "--alias", "b"}),
              (std::vector<std::string>{"a", "--alias"}));
    EXPECT_EQ(Runner::allValues("--alias", {"--alias", "a", "x", "--alias", "b"}),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Runner::allValues("--alias", {"--alias"}), std::vector<std::string>{});
    EXPECT_EQ(Runner::allValues("--alias", {}), std::vector<std::string>{});
}

TEST(ArgumentReaders, FirstPositionalArgument) {
    struct Case {
        CommandArguments args;
        std::set<std::string> flags;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {{"--tld", "x", "--https", "y"}, {"--tld"}, "y"},
        {{"--keep-old", "x"}, {}, "x"},
        {{"--tld", "x"}, {"--tld"}, std::nullopt},
        {{"--tld"}, {"--tld"}, std::nullopt},
        {{"-", "name"}, {}, "name"},
        {{"name", "other"}, {"--tld"}, "name"},
        {{}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Runner::firstPositionalArg(c.args, c.flags), c.expected);
    }
}

TEST(ArgumentReaders, PlainFlagsMatchExactly) {
    EXPECT_TRUE(Runner::hasFlag("--json", {"a", "--json"}));
    EXPECT_FALSE(Runner::hasFlag("--json", {"--JSON", "--json=1"}));
}
