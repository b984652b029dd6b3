/*
 * Checks that new UUIDs are random ones in upper case and that parsing takes either case but only
 * the exact layout.
 */
#include "Platform/UUID.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <set>

TEST(UUID, RandomIdentifiersAreUpperCaseVersionFourAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        std::string text = platform::UUID().string();
        // The fixed 4 is the version digit, and 8, 9, A or B carries the variant bits.
        EXPECT_TRUE(RE2::FullMatch(text, "[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"))
            << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(UUID, ParsesEitherCaseAndWritesUpperCase) {
    auto parsed = platform::UUID::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->string(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(platform::UUID::parse(parsed->string()), parsed);
}

TEST(UUID, RejectsMalformedText) {
    // The fourth text has the right length of 36 but lacks a hyphen, so checking the length alone
    // would let it through.
    for (const char* text : {"", "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5b-d9cb-469f-a165-70867728950e0",
                             "0f8fad5bd9cb-469f-a165-70867728950e0", "0f8fad5b-d9cb-469f-a165_70867728950e",
                             "0g8fad5b-d9cb-469f-a165-70867728950e"}) {
        EXPECT_FALSE(platform::UUID::parse(text)) << text;
    }
}
