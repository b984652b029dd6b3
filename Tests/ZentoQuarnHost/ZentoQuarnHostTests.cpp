#include "Platform/BuildInfo.hpp"
#include "ZentoQuarnHost/ZentoQuarnHost.hpp"

#include <gtest/gtest.h>

TEST(ZentoQuarnHost, BannerNamesTheHostAndItsVersion) {
    EXPECT_EQ(zentoquarn::ZentoQuarnHost::banner().rfind(
                  "zentoquarn-host " + std::string(platform::BuildInfo::version()), 0),
              0u);
}
