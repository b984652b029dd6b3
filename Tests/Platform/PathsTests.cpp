#include "Platform/Paths.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using platform::Paths;
using zentotest::ScopedEnvironment;

TEST(Paths, FollowsXDGVariablesAndReadsThemOnEveryCall) {
    ScopedEnvironment env({{"HOME", "/home/ada"},
                           {"XDG_DATA_HOME", "/data"},
                           {"XDG_CACHE_HOME", "/cache"},
                           {"XDG_STATE_HOME", "/state"},
                           {"XDG_CONFIG_HOME", "/config"},
                           {"TMPDIR", "/scratch"}});
    EXPECT_EQ(Paths::home(), "/home/ada");
    EXPECT_EQ(Paths::applicationSupport(), "/data");
    EXPECT_EQ(Paths::caches(), "/cache");
    EXPECT_EQ(Paths::state(), "/state");
    EXPECT_EQ(Paths::config(), "/config");
    EXPECT_EQ(Paths::temp(), "/scratch");

    ScopedEnvironment changed({{"XDG_DATA_HOME", std::optional<std::string>("/elsewhere")}});
    EXPECT_EQ(Paths::applicationSupport(), "/elsewhere");
}

TEST(Paths, FallsBackUnderHomeWhenVariablesAreMissingEmptyOrRelative) {
    ScopedEnvironment env({{"HOME", "/home/ada"},
                           {"XDG_DATA_HOME", std::nullopt},
                           {"XDG_CACHE_HOME", ""},
                           {"XDG_STATE_HOME", "relative/state"},
                           {"XDG_CONFIG_HOME", std::nullopt},
                           {"TMPDIR", std::nullopt}});
    EXPECT_EQ(Paths::applicationSupport(), "/home/ada/.local/share");
    EXPECT_EQ(Paths::caches(), "/home/ada/.cache");
    EXPECT_EQ(Paths::state(), "/home/ada/.local/state");
    EXPECT_EQ(Paths::config(), "/home/ada/.config");
    EXPECT_EQ(Paths::temp(), "/tmp");
}

TEST(Paths, HomeComesFromThePasswordDatabaseWithoutHOME) {
    ScopedEnvironment env({{"HOME", std::nullopt}});
    EXPECT_TRUE(Paths::home().is_absolute());
}
