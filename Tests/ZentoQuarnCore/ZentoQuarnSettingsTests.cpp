#include "Support/TestSupport.hpp"
#include "ZentoQuarnCore/Models/JSONFields.hpp"
#include "ZentoQuarnCore/Models/WildcardTLDPreset.hpp"
#include "ZentoQuarnCore/Models/ZentoQuarnSettings.hpp"

#include <gtest/gtest.h>

using namespace zentoquarn;
using nlohmann::json;
using Strings = std::vector<std::string>;
using zentokit::ZentoLanguage;

namespace {

// No stored language choice and German as the system's first language, so
// that "the current language" never depends on the machine running the test.
class GermanSystemLanguage {
public:
    GermanSystemLanguage()
        : environment_({{"XDG_CONFIG_HOME", dir_.path().string()},
                        {"LANGUAGE", std::optional<std::string>("de_AT:en_US")},
                        {"LC_ALL", std::nullopt},
                        {"LC_MESSAGES", std::nullopt},
                        {"LANG", std::nullopt}}) {}

private:
    zentotest::TempDir dir_;
    zentotest::ScopedEnvironment environment_;
};

} // namespace

TEST(WildcardTLDRules, SanitizeTLD) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"  *.Test. ", "test"},
        {"*.*.dev", "dev"},
        {".local", "local"},
        {"**test**", "test"},
        {"my-tld", "my-tld"},
        {"x*.y", "xy"},
        {std::string(24, 'a'), std::string(24, 'a')},
        {std::string(25, 'a'), std::nullopt},
        {"-abc", std::nullopt},
        {"abc-", std::nullopt},
        {"co.uk", std::nullopt},
        {"te st", std::nullopt},
        {"tést", std::nullopt},
        {"*.", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& [raw, expected] : cases) {
        EXPECT_EQ(ZentoQuarnSettings::sanitizeTLD(raw), expected) << "'" << raw << "'";
    }
}

TEST(WildcardTLDRules, ExtraTLDsAndAllConfiguredTLDs) {
    EXPECT_EQ(ZentoQuarnSettings::normalizeExtraTLDs({"TEST", "zento", " Zento ", "bad tld", "lan"}, "Test"),
              (Strings{"zento", "lan"}));
    EXPECT_EQ(ZentoQuarnSettings::normalizeExtraTLDs({"test", "dev"}, "not valid"), Strings{"dev"});

    ZentoQuarnSettings settings;
    settings.primaryTLD = "test";
    settings.extraTLDs = {"test", "dev"};
    EXPECT_EQ(settings.allConfiguredTLDs(), (Strings{"test", "dev"}));
    settings.primaryTLD = "bad tld";
    settings.extraTLDs = {"co.uk", ""};
    EXPECT_EQ(settings.allConfiguredTLDs(), Strings{"test"});
}

TEST(WildcardTLDRules, HSTSAndAdvisories) {
    EXPECT_TRUE(ZentoQuarnSettings::isHSTSEnforcedTLD(".DEV"));
    EXPECT_FALSE(ZentoQuarnSettings::isHSTSEnforcedTLD("test"));
    EXPECT_FALSE(ZentoQuarnSettings::isHSTSEnforcedTLD("co.uk"));
    for (auto tld : ZentoQuarnSettings::hstsEnforcedTLDs) {
        EXPECT_TRUE(ZentoQuarnSettings::isHSTSEnforcedTLD(tld)) << tld;
    }

    const auto dev = ZentoQuarnSettings::advisory("dev");
    EXPECT_EQ(dev, (WildcardTLDAdvisory{WildcardTLDAdvisory::Kind::hstsRequired, "dev"}));
    EXPECT_FALSE(dev->isWarning());
    const auto local = ZentoQuarnSettings::advisory("Local");
    EXPECT_EQ(local, (WildcardTLDAdvisory{WildcardTLDAdvisory::Kind::mdnsBonjourConflict, "local"}));
    EXPECT_TRUE(local->isWarning());
    EXPECT_FALSE(ZentoQuarnSettings::advisory("test"));
    EXPECT_FALSE(ZentoQuarnSettings::advisory("bad tld"));

    // Every preset agrees with the rules it summarizes.
    for (const auto& preset : WildcardTLDPreset::recommended()) {
        EXPECT_EQ(preset.requiresHTTPS, ZentoQuarnSettings::isHSTSEnforcedTLD(preset.tld)) << preset.tld;
        EXPECT_EQ(ZentoQuarnSettings::sanitizeTLD(preset.tld), preset.tld);
    }
    EXPECT_EQ(WildcardTLDPreset::recommended().size(), 8u);
}

TEST(ZentoQuarnSettings, InitializerCleansTheTLDFields) {
    const auto settings = ZentoQuarnSettings::make({.primaryTLD = " *.Dev ", .extraTLDs = {"dev", "Test", "x y"}});
    EXPECT_EQ(settings.primaryTLD, "dev");
    EXPECT_EQ(settings.extraTLDs, Strings{"test"});
    EXPECT_EQ(ZentoQuarnSettings::make({.primaryTLD = "a.b"}).primaryTLD, "test");
}

TEST(ZentoQuarnSettingsJSON, EmptyObjectReadsAsTheDefaults) {
    GermanSystemLanguage german;
    const auto settings = json::object().get<ZentoQuarnSettings>();
    EXPECT_EQ(settings, ZentoQuarnSettings::defaults());
    EXPECT_EQ(settings.language, ZentoLanguage::de);
    EXPECT_EQ(settings.primaryTLD, "test");
    EXPECT_EQ(settings.extraTLDs, (Strings{"localtest", "zento"}));
    EXPECT_EQ(settings.dnsPort, 53535);
    EXPECT_EQ(settings.httpPort, 8080);
    EXPECT_EQ(settings.httpsPort, 8443);
    EXPECT_EQ(settings.smtpPort, 2525);
    EXPECT_EQ(settings.dumpPort, 23517);
    EXPECT_FALSE(settings.defaultPHPPath);
    EXPECT_TRUE(settings.autoStartServers && settings.enableHTTPSServer && settings.autoRedirectHTTPToHTTPS);
    EXPECT_FALSE(settings.defaultHTTPSEnabled || settings.includeHSTSHeader || settings.startInMenuBarOnly ||
                 settings.hideDockIcon);
}

TEST(ZentoQuarnSettingsJSON, TLDKeysAreNormalizedOnReading) {
    EXPECT_EQ(json({{"primaryTLD", "Dev"}}).get<ZentoQuarnSettings>().extraTLDs, (Strings{"localtest", "zento"}));
    EXPECT_EQ(json({{"primaryTLD", "Dev"}}).get<ZentoQuarnSettings>().primaryTLD, "dev");
    EXPECT_EQ(json({{"extraTLDs", json::array()}}).get<ZentoQuarnSettings>().extraTLDs, Strings{});
    EXPECT_EQ(json({{"primaryTLD", "zento"}}).get<ZentoQuarnSettings>().extraTLDs, Strings{"localtest"});
    EXPECT_EQ(json({{"primaryTLD", "no good"}, {"extraTLDs", nullptr}}).get<ZentoQuarnSettings>().primaryTLD, "test");
}

TEST(ZentoQuarnSettingsJSON, WrongTypesAndOutOfRangePortsFailTheWholeDocument) {
    const std::vector<std::pair<std::string, json>> cases = {
        {"httpPort", 70000},    {"httpPort", -1},         {"httpPort", "8080"},   {"httpPort", 8080.5},
        {"dnsPort", true},      {"primaryTLD", 7},        {"extraTLDs", "dev"},   {"extraTLDs", {"dev", 1}},
        {"hideDockIcon", "no"}, {"autoStartServers", 0},  {"defaultPHPPath", 1},
    };
    for (const auto& [key, value] : cases) {
        EXPECT_THROW(json({{key, value}}).get<ZentoQuarnSettings>(), JSONDecodingError) << key << " = " << value.dump();
    }
    EXPECT_EQ(json({{"httpPort", 0}}).get<ZentoQuarnSettings>().httpPort, 0);
    EXPECT_EQ(json({{"httpPort", 65535}}).get<ZentoQuarnSettings>().httpPort, 65535);
}

TEST(ZentoQuarnSettingsJSON, LanguageIsItsCodeAndNeverFailsToRead) {
    GermanSystemLanguage german;
    const std::vector<std::pair<json, ZentoLanguage>> cases = {
        {"pt-BR", ZentoLanguage::ptBR}, {"fr_CA", ZentoLanguage::fr}, {"xx", ZentoLanguage::de},
        {"system", ZentoLanguage::de},  {nullptr, ZentoLanguage::de}, {42, ZentoLanguage::de},
    };
    for (const auto& [stored, language] : cases) {
        EXPECT_EQ(json({{"language", stored}}).get<ZentoQuarnSettings>().language, language) << stored.dump();
    }
    EXPECT_EQ(json(ZentoQuarnSettings::make({.language = ZentoLanguage::zhHant}))["language"], "zh-Hant");
}

TEST(ZentoQuarnSettingsJSON, WritesEveryKeyAndReadsBackEqual) {
    auto settings = ZentoQuarnSettings::make(
        {.language = ZentoLanguage::tr, .primaryTLD = "dev", .extraTLDs = {"lan"}, .httpPort = 80});
    json written = settings;
    EXPECT_EQ(written.size(), 15u);
    EXPECT_FALSE(written.contains("defaultPHPPath"));
    EXPECT_EQ(written["httpPort"], 80);
    EXPECT_EQ(written.get<ZentoQuarnSettings>(), settings);

    settings.defaultPHPPath = "/usr/bin/php8.2";
    settings.hideDockIcon = true;
    written = settings;
    EXPECT_EQ(written.size(), 16u);
    EXPECT_EQ(written["defaultPHPPath"], "/usr/bin/php8.2");
    EXPECT_EQ(json::parse(prettyPrintedJSON(written)).get<ZentoQuarnSettings>(), settings);
}
