#include "ZentoQuarnCore/Services/TildeExpansion.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

TEST(TildeExpansion, ExpandsOnlyALeadingTilde) {
    zentotest::ScopedEnvironment env({{"HOME", std::optional<std::string>("/home/tester")}});
    EXPECT_EQ(zentoquarn::expandingTilde("~"), "/home/tester");
    EXPECT_EQ(zentoquarn::expandingTilde("~/Sites"), "/home/tester/Sites");
    EXPECT_EQ(zentoquarn::expandingTilde("~other/Sites"), "~other/Sites");
    EXPECT_EQ(zentoquarn::expandingTilde("/srv/~"), "/srv/~");
}
