/*
 * Checks that a tilde becomes the value of HOME only at the start of a path, and there only when
 * it stands alone or before a slash.
 */
#include "Platform/FilePath.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

TEST(TildeExpansion, ExpandsOnlyALeadingTilde) {
    zentotest::ScopedEnvironment env({{"HOME", std::optional<std::string>("/home/tester")}});
    EXPECT_EQ(platform::expandingTilde("~"), "/home/tester");
    EXPECT_EQ(platform::expandingTilde("~/Sites"), "/home/tester/Sites");
    EXPECT_EQ(platform::expandingTilde("~other/Sites"), "~other/Sites");
    EXPECT_EQ(platform::expandingTilde("/srv/~"), "/srv/~");
}
