#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

TEST(HostBinary, StartsAndAnnouncesItsVersion) {
    zentotest::TempDir home;
    auto result = zentotest::runProgram(ZENTO_HOST_PATH, {}, {{{"HOME", home.path().string()}}, home.path(), ""});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.rfind("zentoquarn-host ", 0), 0u) << result.out;
}
