#include "Platform/PreferredLanguages.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using Env = std::map<std::string, std::optional<std::string>>;

TEST(PreferredLanguages, ReadsLanguageListThenTheLocaleVariables) {
    struct Case {
        Env env;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{{"LANGUAGE", "de_AT:en_US::fr"}, {"LC_ALL", {}}, {"LC_MESSAGES", {}}, {"LANG", "tr_TR.UTF-8"}},
         {"de_AT", "en_US", "fr", "tr_TR"}},
        {{{"LANGUAGE", {}}, {"LC_ALL", "sr_RS.UTF-8@latin"}, {"LC_MESSAGES", "ja_JP"}, {"LANG", "C.UTF-8"}},
         {"sr_RS", "ja_JP"}},
        {{{"LANGUAGE", ""}, {"LC_ALL", "POSIX"}, {"LC_MESSAGES", "C"}, {"LANG", {}}}, {}},
        {{{"LANGUAGE", {}}, {"LC_ALL", {}}, {"LC_MESSAGES", {}}, {"LANG", "pt_BR@currency=BRL"}}, {"pt_BR"}},
    };
    for (const auto& c : cases) {
        zentotest::ScopedEnvironment scoped(c.env);
        EXPECT_EQ(platform::preferredLanguageTags(), c.expected);
    }
}
