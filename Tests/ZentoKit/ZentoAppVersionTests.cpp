/*
 * Checks how an app's version and build number are read from bundle metadata and turned into
 * display text. The first test feeds in-memory bundles through one helper, so it needs no
 * installed app, while the last one reads the running program's own bundle.
 */
#include "Platform/Bundle.hpp"
#include "ZentoKit/Utilities/ZentoAppVersion.hpp"

#include <gtest/gtest.h>

using zentokit::ZentoAppVersion;

namespace {

platform::Bundle versionBundleWith(nlohmann::json info) {
    return platform::Bundle(std::move(info), "/usr/bin/x");
}

} // namespace

TEST(ZentoAppVersion, ReadsTrimmedValuesAndFallsBackForMissingBlankOrNonStringOnes) {
    struct Case {
        nlohmann::json info;
        ZentoAppVersion expected;
    };
    // The build number must be text: the string "77" is accepted, while the number 77 gives the
    // fallback "100".
    const Case cases[] = {
        {{{"CFBundleShortVersionString", " 1.4.2\n"}, {"CFBundleVersion", "77"}}, {"1.4.2", "77"}},
        {{{"CFBundleShortVersionString", "   "}, {"CFBundleVersion", 77}}, {"1.0.0", "100"}},
        {nlohmann::json::object(), {"1.0.0", "100"}},
        {{{"CFBundleShortVersionString", 2}, {"CFBundleVersion", ""}}, {"1.0.0", "100"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZentoAppVersion::current(versionBundleWith(c.info), "1.0.0", "100"), c.expected)
            << c.info.dump();
    }
}

TEST(ZentoAppVersion, DisplayStrings) {
    ZentoAppVersion version{"1.4.2", "77"};
    EXPECT_EQ(version.tag(), "v1.4.2");
    EXPECT_EQ(version.detailedDisplay(), "v1.4.2 (77)");
    EXPECT_EQ(version.semVer(), zentokit::ZentoSemVer(1, 4, 2));
    // Two components are too few, so semVer() is empty instead of assuming 1.4.0.
    EXPECT_FALSE((ZentoAppVersion{"1.4", "1"}.semVer()));
}

TEST(ZentoAppVersion, MainBundleCarriesTheCompiledInVersion) {
    auto version = ZentoAppVersion::current(platform::Bundle::main(), "1.0.0", "100");
    EXPECT_TRUE(version.semVer().has_value()) << version.shortVersion;
}
