#include "ZentoQuarnCLI/ZentoQuarnCLIRunner.hpp"

#include <gtest/gtest.h>

using zentoquarn::ExternalEnvironmentSource;
using zentoquarn::allExternalEnvironmentSources;
using zentoquarn::ZentoQuarnCLIRunner;

TEST(ImportFilter, MatchesBadgeRawValueAndTheWebServerNames) {
    auto selected = [](const std::optional<std::string>& filter) {
        std::vector<ExternalEnvironmentSource> sources;
        for (auto source : allExternalEnvironmentSources) {
            if (ZentoQuarnCLIRunner::importFilterSelects(source, filter)) {
                sources.push_back(source);
            }
        }
        return sources;
    };
    using S = ExternalEnvironmentSource;
    EXPECT_EQ(selected(std::nullopt).size(), 8u);
    EXPECT_EQ(selected("").size(), 8u);
    EXPECT_EQ(selected("herd"), std::vector<S>{S::laravelHerd});
    EXPECT_EQ(selected("valet"), std::vector<S>{S::laravelValet});
    EXPECT_EQ(selected("mamp"), std::vector<S>{S::mamp});
    EXPECT_EQ(selected("servbay"), std::vector<S>{S::servBay});
    EXPECT_EQ(selected("localwp"), std::vector<S>{S::localWP});
    for (std::string filter : {"web", "homebrew", "nginx", "apache"}) {
        EXPECT_EQ(selected(filter), std::vector<S>{S::homebrewWebServer}) << filter;
    }
    EXPECT_EQ(selected("laravel"), (std::vector<S>{S::laravelHerd, S::laravelValet}));
    EXPECT_TRUE(selected("iis").empty());
}
