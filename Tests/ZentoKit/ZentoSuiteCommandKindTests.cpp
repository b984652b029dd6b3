#include "ZentoKit/System/ZentoSuiteCommandKind.hpp"
#include "ZentoKit/System/ZentoSuiteCommandResult.hpp"

#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>

using namespace zentokit;
using Kind = ZentoSuiteCommandKind;
using Style = ZentoSuiteCommandExecutionStyle;

TEST(ZentoSuiteCommandKinds, CountsOrderAndStyles) {
    const auto& all = allZentoSuiteCommandKinds();
    ASSERT_EQ(all.size(), 139u);
    EXPECT_EQ(all.front(), Kind::merloSmartOffload);
    EXPECT_EQ(all.back(), Kind::vordaOpenToday);

    std::map<Style, int> counts;
    for (Kind kind : all) {
        ++counts[executionStyle(kind)];
        EXPECT_EQ(isHeadlessFeature(kind), executionStyle(kind) == Style::headlessFeature) << rawValue(kind);
        EXPECT_EQ(zentoSuiteCommandKindFromRawValue(rawValue(kind)), kind);
        // The first word names the application that carries the kind out.
        const std::string prefix(rawValue(kind).substr(0, lowercasedKey(targetApplication(kind)).size() - 5));
        EXPECT_EQ("zento" + prefix, lowercasedKey(targetApplication(kind))) << rawValue(kind);
    }
    EXPECT_EQ(counts[Style::headlessFeature], 75);
    EXPECT_EQ(counts[Style::overlayOrMiniUI], 14);
    EXPECT_EQ(counts[Style::openUI], 50);

    EXPECT_EQ(executionStyle(Kind::quarnToggleTLS), Style::headlessFeature);
    EXPECT_EQ(executionStyle(Kind::quarnOpenSite), Style::openUI);
    EXPECT_EQ(executionStyle(Kind::vordaDockLumethHUD), Style::overlayOrMiniUI);
    EXPECT_EQ(targetApplication(Kind::merloThawAll), ZentoSuiteApp::zentoMerlo);
    EXPECT_EQ(targetApplication(Kind::quarnParkFolder), ZentoSuiteApp::zentoQuarn);
    EXPECT_EQ(targetApplication(Kind::lumethUndockFromVorda), ZentoSuiteApp::zentoLumeth);
}

TEST(ZentoSuiteCommandKinds, RawValuesParseOnlyInTheirOwnLetterCase) {
    EXPECT_EQ(zentoSuiteCommandKindFromRawValue("merloThawAll"), Kind::merloThawAll);
    for (const char* text : {"MerloThawAll", "merlothawall", "merloThawAll ", ""}) {
        EXPECT_EQ(zentoSuiteCommandKindFromRawValue(text), std::nullopt) << text;
    }
    EXPECT_EQ(zentoSuiteCommandExecutionStyleFromRawValue("openUI"), Style::openUI);
    EXPECT_EQ(rawValue(Style::overlayOrMiniUI), "overlayOrMiniUI");
    for (const char* text : {"OpenUI", "HEADLESSFEATURE", "overlayorminiui"}) {
        EXPECT_EQ(zentoSuiteCommandExecutionStyleFromRawValue(text), std::nullopt) << text;
    }
    EXPECT_EQ(nlohmann::json(Kind::quarnStopAll).dump(), "\"quarnStopAll\"");
    EXPECT_THROW(nlohmann::json::parse("\"quarnstopall\"").get<Kind>(), nlohmann::json::exception);
}

TEST(ZentoSuiteCommandTransports, EqualByCaseAndToolName) {
    using Transport = ZentoSuiteCommandTransport;
    EXPECT_EQ(Transport::cli("zentomerlo-cli"), Transport::cli("zentomerlo-cli"));
    EXPECT_NE(Transport::cli("zentomerlo-cli"), Transport::cli("zentomerlo"));
    EXPECT_NE(Transport::cli("zentomerlo-cli"), Transport::guiLaunch());
    EXPECT_EQ(Transport::guiLaunch(), Transport::guiLaunch());
    EXPECT_NE(Transport::liveDaemonSilentIPC(), Transport::unavailable());

    const ZentoSuiteCommandResult a{true, 0, "out", "", Transport::cli("x"), "done"};
    ZentoSuiteCommandResult b = a;
    EXPECT_EQ(a, b);
    b.transport = Transport::cli("y");
    EXPECT_NE(a, b);
}
