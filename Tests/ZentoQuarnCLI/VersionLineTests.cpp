#include "Platform/Bundle.hpp"
#include "ZentoQuarnCLI/ZentoQuarnCLI.hpp"

#include <gtest/gtest.h>

using zentoquarn::ZentoQuarnCLI;

TEST(VersionLine, Table) {
    struct Case {
        nlohmann::json info;
        const char* expected;
    };
    const Case cases[] = {
        {{{"CFBundleShortVersionString", "1.4.2"}, {"CFBundleVersion", "77"}}, "zentoquarn 1.4.2 (build 77)"},
        {{{"CFBundleShortVersionString", "1.4.2"}, {"CFBundleVersion", ""}}, "zentoquarn 1.4.2"},
        {{{"CFBundleShortVersionString", "1.4.2"}, {"CFBundleVersion", 77}}, "zentoquarn 1.4.2"},
        {{{"CFBundleShortVersionString", "1.4.2"}}, "zentoquarn 1.4.2"},
        // Without a version string the kit's display with its fallbacks is used.
        {nlohmann::json::object(), "zentoquarn v1.0.0 (100)"},
        {{{"CFBundleShortVersionString", 3}, {"CFBundleVersion", "77"}}, "zentoquarn v1.0.0 (77)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZentoQuarnCLI::versionLine(platform::Bundle(c.info, "/usr/bin/zentoquarn")), c.expected)
            << c.info.dump();
    }
}
