#include "ZentoKit/Utilities/ZentoAppIdentity.hpp"

#include "Platform/Bundle.hpp"
#include "Platform/ProcessName.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>

using namespace zentokit;

namespace {

platform::Bundle bundleWith(nlohmann::json info) { return platform::Bundle(std::move(info), "/usr/bin/x"); }

} // namespace

TEST(ZentoAppIdentityTable, SeventySixCasesInBindingOrder) {
    const auto& all = allZentoAppIdentities();
    ASSERT_EQ(all.size(), 76u);
    EXPECT_EQ(all[0], ZentoAppIdentity::zentoPalun);
    EXPECT_EQ(all[26], ZentoAppIdentity::zentoYulta);
    EXPECT_EQ(all[27], ZentoAppIdentity::zentoIpsel);
    EXPECT_EQ(all[42], ZentoAppIdentity::zentoJarno);
    EXPECT_EQ(all[43], ZentoAppIdentity::zentoSotri);
    EXPECT_EQ(all[63], ZentoAppIdentity::zentoQuarn);
    EXPECT_EQ(all[75], ZentoAppIdentity::zentoArvun);
    EXPECT_EQ(rawValue(ZentoAppIdentity::zentoQuarn), "zentoquarn");
    EXPECT_EQ(rawValue(ZentoAppIdentity::fendlo), "fendlo");
    EXPECT_EQ(zentoWiskel, ZentoAppIdentity::zentoWisko);

    std::set<std::string_view> raws;
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(position(all[i]), i);
        raws.insert(rawValue(all[i]));
        EXPECT_EQ(zentoAppIdentityFromRawValue(rawValue(all[i])), all[i]);
        EXPECT_EQ(nlohmann::json(all[i]).get<ZentoAppIdentity>(), all[i]);
        // Every raw value resolves to its own case.
        EXPECT_EQ(resolveZentoAppIdentity(rawValue(all[i])), all[i]);
    }
    EXPECT_EQ(raws.size(), 76u);
    EXPECT_EQ(nlohmann::json(ZentoAppIdentity::zentoQuarn), "zentoquarn");
    EXPECT_THROW(nlohmann::json("ZentoQuarn").get<ZentoAppIdentity>(), nlohmann::json::exception);
}

TEST(ZentoAppIdentityTable, ResolvesEveryNameAnApplicationShowsUpUnder) {
    const struct {
        const char* name;
        std::optional<ZentoAppIdentity> expected;
    } cases[] = {
        {"com.kelvane.zentoquarn", ZentoAppIdentity::zentoQuarn},
        {"ZentoQuarn", ZentoAppIdentity::zentoQuarn},
        {"ZENTOQUARN", ZentoAppIdentity::zentoQuarn},
        {"zEnToQuArN", ZentoAppIdentity::zentoQuarn},
        {"Zento Quarn", ZentoAppIdentity::zentoQuarn},
        {"Zento-Quarn", ZentoAppIdentity::zentoQuarn},
        {"ZentoQuarn.", ZentoAppIdentity::zentoQuarn},
        {"zento_quarn!", ZentoAppIdentity::zentoQuarn},
        // Unicode lower-casing: the Kelvin sign and the dotted capital I fold to ASCII letters.
        {"ZENTO\u212AEVRA", ZentoAppIdentity::zentoKevra},
        {"MORS\u0130K", ZentoAppIdentity::morsik},
        {"com.kelvane.", std::nullopt},
        {"", std::nullopt},
        {"...", std::nullopt},
        {"-_ !", std::nullopt},
        // A non-ASCII letter is kept, so the name matches nothing.
        {"zentoquärn", std::nullopt},
        {"ZentoQuärn", std::nullopt},
        {"zentoquarnx", std::nullopt},
        // Aliases, before the raw values, in any spelling.
        {"zentowiskel", ZentoAppIdentity::zentoWisko},
        {"Zento Wiskel", ZentoAppIdentity::zentoWisko},
        {"RANNOVEL", ZentoAppIdentity::morsik},
        {"Morsik-Alt", ZentoAppIdentity::morsik},
        {"com.kelvane.fendl", ZentoAppIdentity::fendlo},
        {"Fendl", ZentoAppIdentity::fendlo},
        {"zento-gasv", ZentoAppIdentity::zentoGasvi},
        {"com.kelvane.ZentoGasv", ZentoAppIdentity::zentoGasvi},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolveZentoAppIdentity(c.name), c.expected) << '"' << c.name << '"';
    }
    // Construction from a raw value is exact; resolving is not.
    EXPECT_EQ(zentoAppIdentityFromRawValue("ZentoQuarn"), std::nullopt);
    EXPECT_EQ(zentoAppIdentityFromRawValue("zentowiskel"), std::nullopt);
}

TEST(ZentoAppIdentityCurrent, TriesIdentifierDisplayNameBundleNameThenProcessName) {
    EXPECT_EQ(currentZentoAppIdentity(bundleWith(nlohmann::json::object()), "zentoquarn"),
              ZentoAppIdentity::zentoQuarn);
    EXPECT_EQ(currentZentoAppIdentity(bundleWith({{"CFBundleIdentifier", "com.kelvane.zentomerlo"},
                                                  {"CFBundleDisplayName", "Zento Quarn"}}),
                                      "zentoquarn"),
              ZentoAppIdentity::zentoMerlo);
    // An identifier that resolves to nothing gives way to the display name,
    // a display name that is no string to the bundle name.
    EXPECT_EQ(currentZentoAppIdentity(bundleWith({{"CFBundleIdentifier", "com.example.other"},
                                                  {"CFBundleDisplayName", 42},
                                                  {"CFBundleName", "Zento Lenza"}}),
                                      "zentoquarn"),
              ZentoAppIdentity::zentoLenza);
    EXPECT_EQ(currentZentoAppIdentity(bundleWith({{"CFBundleDisplayName", "Morsik Alt"}}), "zentoquarn"),
              ZentoAppIdentity::morsik);
    EXPECT_EQ(currentZentoAppIdentity(bundleWith(nlohmann::json::object()), "zentokit_tests"), std::nullopt);
    EXPECT_EQ(platform::currentProcessName(), "zentokit_tests");
}
