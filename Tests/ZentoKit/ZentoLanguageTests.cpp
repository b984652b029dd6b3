#include "ZentoKit/Localization/ZentoLanguage.hpp"

#include "Platform/NotificationCenter.hpp"
#include "Platform/UserDefaults.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using zentokit::ZentoLanguage;
using zentokit::ZentoLanguageSelection;
using zentotest::ScopedEnvironment;
using zentotest::TempDir;
using Env = std::map<std::string, std::optional<std::string>>;

namespace {

// A temporary defaults folder and a fixed list of system languages, so that no
// test depends on the machine's locale or on the user's stored choice.
class LanguageSetting : public ::testing::Test {
protected:
    void systemLanguages(const std::string& languageList) {
        environment_.reset();
        environment_.emplace(Env{
            {"XDG_CONFIG_HOME", dir_.path().string()},
            {"LANGUAGE", languageList},
            {"LC_ALL", std::nullopt},
            {"LC_MESSAGES", std::nullopt},
            {"LANG", std::nullopt}});
    }
    void SetUp() override { systemLanguages(""); }

    static void store(const nlohmann::json& value) {
        platform::UserDefaults::standard().set(std::string(ZentoLanguage::defaultsKey), value);
    }
    static std::optional<nlohmann::json> stored() {
        return platform::UserDefaults::standard().value(std::string(ZentoLanguage::defaultsKey));
    }

private:
    TempDir dir_;
    std::optional<ScopedEnvironment> environment_;
};

} // namespace

TEST(ZentoLanguage, CasesRawValuesAndNames) {
    ASSERT_EQ(ZentoLanguage::allCases().size(), 37u);
    EXPECT_EQ(ZentoLanguage::allCases().front(), ZentoLanguage::ar);
    EXPECT_EQ(ZentoLanguage::allCases().back(), ZentoLanguage::zhHant);
    for (ZentoLanguage language : ZentoLanguage::allCases()) {
        EXPECT_EQ(ZentoLanguage::fromRawValue(language.rawValue()), language);
    }
    EXPECT_EQ(ZentoLanguage::ptBR.rawValue(), "pt-BR");
    EXPECT_EQ(ZentoLanguage::zhHans.rawValue(), "zh-Hans");
    EXPECT_EQ(ZentoLanguage::fromRawValue("pt-br"), std::nullopt); // exact only
    EXPECT_EQ(ZentoLanguage::fromRawValue("EN"), std::nullopt);

    EXPECT_EQ(ZentoLanguage::de.displayName(), "Deutsch (German)");
    EXPECT_EQ(ZentoLanguage::en.displayName(), "English");
    EXPECT_EQ(ZentoLanguage::nb.displayName(), "Norsk Bokmål (Norwegian Bokmål)");
    EXPECT_EQ(ZentoLanguage::zhHant.shortCode(), "ZH-TW");
    EXPECT_EQ(ZentoLanguage::zhHans.shortCode(), "ZH");
    EXPECT_EQ(ZentoLanguage::ptBR.shortCode(), "PT");
    EXPECT_EQ(ZentoLanguage::ptPT.shortCode(), "PT-PT");
    EXPECT_EQ(ZentoLanguage::tr.shortCode(), "TR");
    EXPECT_EQ(ZentoLanguage::ptPT.fallbackParent(), ZentoLanguage::ptBR);
    EXPECT_EQ(ZentoLanguage::zhHant.fallbackParent(), ZentoLanguage::zhHans);
    EXPECT_EQ(ZentoLanguage::ptBR.fallbackParent(), std::nullopt);

    std::vector<std::string> rtl;
    for (ZentoLanguage language : ZentoLanguage::allCases()) {
        if (language.isRTL()) {
            rtl.emplace_back(language.rawValue());
        }
    }
    EXPECT_EQ(rtl, (std::vector<std::string>{"ar", "fa", "he"}));
}

TEST(ZentoLanguage, SortedCasesFollowTheEnglishNames) {
    const auto& sorted = ZentoLanguage::sortedCases();
    std::vector<std::string> firsts;
    for (std::size_t i = 0; i < 7; ++i) {
        firsts.emplace_back(sorted[i].englishName());
    }
    EXPECT_EQ(firsts, (std::vector<std::string>{"Arabic", "Azerbaijani", "Bulgarian", "Catalan",
                                                "Chinese (Simplified)", "Chinese (Traditional)", "Croatian"}));
    EXPECT_EQ(sorted[35], ZentoLanguage::uk);
    EXPECT_EQ(sorted[36], ZentoLanguage::vi);
}

TEST(ZentoLanguage, MatchTable) {
    struct Case {
        const char* tag;
        std::optional<ZentoLanguage> expected;
    };
    const Case cases[] = {
        {"en-US", ZentoLanguage::en},      {"EN", ZentoLanguage::en},          {"pt-br", ZentoLanguage::ptBR},
        {"ZH-HANT", ZentoLanguage::zhHant}, {" pt-br ", ZentoLanguage::ptBR},  {"pt_PT", ZentoLanguage::ptPT},
        {"pt-AO", ZentoLanguage::ptBR},    {"pt", ZentoLanguage::ptBR},        {"zh-TW", ZentoLanguage::zhHant},
        {"zh-HK", ZentoLanguage::zhHant},  {"zh-MO", ZentoLanguage::zhHant},   {"zh-Hant-CN", ZentoLanguage::zhHant},
        {"zh", ZentoLanguage::zhHans},     {"zh-CN", ZentoLanguage::zhHans},   {"zh-SG", ZentoLanguage::zhHans},
        {"iw-IL", ZentoLanguage::he},      {"in", ZentoLanguage::id},          {"nn-NO", ZentoLanguage::nb},
        {"no", ZentoLanguage::nb},         {"nb", ZentoLanguage::nb},          {"de_AT", ZentoLanguage::de},
        {"fr-CA", ZentoLanguage::fr},      {"\tTR\n", ZentoLanguage::tr},      {"sr-Latn", std::nullopt},
        {"", std::nullopt},                {"  ", std::nullopt},               {"zhx", std::nullopt},
        {"ptx-BR", std::nullopt},          {"english", std::nullopt},          {"xx", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZentoLanguage::match(c.tag), c.expected) << c.tag;
    }
    EXPECT_EQ(ZentoLanguage::resolve({"sr-Latn", "xx"}), ZentoLanguage::en);
    EXPECT_EQ(ZentoLanguage::resolve({"sr-Latn", "fr-CA", "de"}), ZentoLanguage::fr);
}

TEST_F(LanguageSetting, CurrentFollowsTheStoredChoiceThenTheSystem) {
    struct Case {
        const char* system;
        std::optional<nlohmann::json> stored;
        ZentoLanguage expected;
    };
    const Case cases[] = {
        {"de_AT:en_US", std::nullopt, ZentoLanguage::de},
        {"sr_Latn:fr_CA", nlohmann::json("SyStEm"), ZentoLanguage::fr},
        {"sr_Latn", nlohmann::json("system"), ZentoLanguage::en},
        {"", std::nullopt, ZentoLanguage::en},
        {"de", nlohmann::json(" pt-br "), ZentoLanguage::ptBR},
        {"de", nlohmann::json("pt_PT"), ZentoLanguage::ptPT},
        {"de", nlohmann::json("pt-AO"), ZentoLanguage::ptBR},
        {"de", nlohmann::json("xx"), ZentoLanguage::de},
        {"de", nlohmann::json("   "), ZentoLanguage::de},
        {"de", nlohmann::json(42), ZentoLanguage::de},
    };
    for (const auto& c : cases) {
        systemLanguages(c.system);
        if (c.stored) {
            store(*c.stored);
        } else {
            platform::UserDefaults::standard().remove(std::string(ZentoLanguage::defaultsKey));
        }
        EXPECT_EQ(ZentoLanguage::current(), c.expected) << c.system << " " << c.stored.value_or("(none)");
    }
}

TEST_F(LanguageSetting, TheSystemLanguageComesFromTheLocaleVariablesWhenLanguageIsUnset) {
    ScopedEnvironment locale(Env{{"LANGUAGE", std::nullopt}, {"LANG", "tr_TR.UTF-8"}});
    EXPECT_EQ(ZentoLanguage::systemResolved(), ZentoLanguage::tr);
    ScopedEnvironment posix(Env{{"LC_ALL", "C.UTF-8"}});
    EXPECT_EQ(ZentoLanguage::systemResolved(), ZentoLanguage::tr);
}

TEST_F(LanguageSetting, JSONCoding) {
    systemLanguages("ja");
    EXPECT_EQ(nlohmann::json(ZentoLanguage::ptBR).dump(), "\"pt-BR\"");
    struct Case {
        nlohmann::json value;
        ZentoLanguage expected;
    };
    const Case cases[] = {
        {"zh-Hant", ZentoLanguage::zhHant}, {"fr_CA", ZentoLanguage::fr}, {" de ", ZentoLanguage::de},
        {"", ZentoLanguage::ja},            {"SYSTEM", ZentoLanguage::ja}, {"xx", ZentoLanguage::ja},
        {nullptr, ZentoLanguage::ja},       {12, ZentoLanguage::ja},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.get<ZentoLanguage>(), c.expected) << c.value.dump();
    }
    auto object = nlohmann::json::parse(R"({"language": "tr"})");
    EXPECT_EQ(object.at("language").get<ZentoLanguage>(), ZentoLanguage::tr);
}

TEST_F(LanguageSetting, SettingTheLanguageStoresItAndAnnounces) {
    systemLanguages("de");
    std::vector<ZentoLanguage> announced;
    auto observation = platform::NotificationCenter::defaultCenter().addObserver(
        std::string(zentokit::zentoLanguageDidChange), [&](const platform::Notification& notification) {
            announced.push_back(std::any_cast<ZentoLanguage>(notification.object));
        });

    ZentoLanguage::setCurrent(ZentoLanguage::ko);
    EXPECT_EQ(stored(), nlohmann::json("ko"));
    EXPECT_EQ(ZentoLanguage::current(), ZentoLanguage::ko);
    EXPECT_EQ(ZentoLanguageSelection::current(), ZentoLanguageSelection::explicitLanguage(ZentoLanguage::ko));

    ZentoLanguage::setFollowSystem();
    EXPECT_EQ(stored(), nlohmann::json("system"));
    EXPECT_EQ(ZentoLanguageSelection::current(), ZentoLanguageSelection::system());
    EXPECT_EQ(ZentoLanguageSelection::system().resolvedLanguage(), ZentoLanguage::de);

    EXPECT_EQ(announced, (std::vector<ZentoLanguage>{ZentoLanguage::ko, ZentoLanguage::de}));
}

TEST_F(LanguageSetting, SetCurrentInsideApplyFollowSystemKeepsSystemStored) {
    systemLanguages("fr");
    store("it");
    std::vector<ZentoLanguage> announced;
    auto observation = platform::NotificationCenter::defaultCenter().addObserver(
        std::string(zentokit::zentoLanguageDidChange), [&](const platform::Notification& notification) {
            announced.push_back(std::any_cast<ZentoLanguage>(notification.object));
        });

    ZentoLanguage::applyFollowSystem([] { ZentoLanguage::setCurrent(ZentoLanguage::systemResolved()); });
    EXPECT_EQ(stored(), nlohmann::json("system"));
    EXPECT_EQ(announced, (std::vector<ZentoLanguage>{ZentoLanguage::fr, ZentoLanguage::fr}));

    // The suppression ends with the body, also when the body throws.
    EXPECT_THROW(ZentoLanguage::applyFollowSystem([] { throw std::runtime_error("picker failed"); }),
                 std::runtime_error);
    EXPECT_EQ(zentokit::ZentoLanguagePersistenceGuard::shared().suppressDepth(), 0);
    ZentoLanguage::setCurrent(ZentoLanguage::ko);
    EXPECT_EQ(stored(), nlohmann::json("ko"));
}

TEST(ZentoLanguageSelection, EqualityAndHashFollowTheCase) {
    using S = ZentoLanguageSelection;
    EXPECT_EQ(S::system(), S::system());
    EXPECT_EQ(S::explicitLanguage(ZentoLanguage::de), S::explicitLanguage(ZentoLanguage::de));
    EXPECT_NE(S::explicitLanguage(ZentoLanguage::de), S::explicitLanguage(ZentoLanguage::en));
    EXPECT_NE(S::explicitLanguage(ZentoLanguage::en), S::system());
    std::hash<S> hash;
    EXPECT_EQ(hash(S::explicitLanguage(ZentoLanguage::tr)), hash(S::explicitLanguage(ZentoLanguage::tr)));
    EXPECT_EQ(S::explicitLanguage(ZentoLanguage::tr).resolvedLanguage(), ZentoLanguage::tr);
}
