#include "ZentoQuarnCore/Models/LocalServiceKind.hpp"
#include "ZentoQuarnCore/Models/SelfTestResult.hpp"
#include "ZentoQuarnCore/Models/SystemBridgeStatus.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zentoquarn;

namespace {

SystemBridgeStatus statusWithPorts(BridgeComponentState port80, BridgeComponentState port443) {
    return SystemBridgeStatus{BridgeComponentState::active, "", {}, {}, port80, port443, "", std::nullopt,
                              BridgeComponentState::active, ""};
}

SelfTestResult passingSelfTest() {
    return SelfTestResult{std::chrono::system_clock::time_point{},
                          true,
                          "127.0.0.1",
                          1.5,
                          true,
                          200,
                          2.0,
                          true,
                          200,
                          3.0,
                          "verified",
                          "all good"};
}

} // namespace

TEST(LocalServiceKind, TableOrderAndRawValuesAreExact) {
    std::vector<std::string> raws;
    for (LocalServiceKind kind : allLocalServiceKinds()) {
        raws.emplace_back(rawValue(kind));
        EXPECT_EQ(localServiceKindFromRawValue(rawValue(kind)), kind);
    }
    EXPECT_EQ(raws,
              (std::vector<std::string>{"postgresql", "mysql", "mariadb", "redis", "valkey", "meilisearch", "minio"}));
    EXPECT_EQ(localServiceKindFromRawValue("Redis"), std::nullopt);
    EXPECT_EQ(localServiceKindFromRawValue(""), std::nullopt);
}

TEST(LocalServiceKind, TraitsOfTheKindsThatDiffer) {
    EXPECT_EQ(defaultFormula(LocalServiceKind::postgresql), "postgresql@16");
    EXPECT_EQ(formulaPrefixes(LocalServiceKind::postgresql).size(), 2u);
    EXPECT_EQ(defaultPort(LocalServiceKind::mariadb), defaultPort(LocalServiceKind::mysql));
    EXPECT_EQ(defaultPort(LocalServiceKind::valkey), 6379);
    EXPECT_EQ(zentoZirnaEngineAlias(LocalServiceKind::valkey), "redis");
    EXPECT_EQ(zentoZirnaEngineAlias(LocalServiceKind::meilisearch), std::nullopt);
    EXPECT_EQ(zentoZirnaEngineAlias(LocalServiceKind::minio), std::nullopt);
    EXPECT_EQ(displayName(LocalServiceKind::minio), "MinIO");
    EXPECT_EQ(symbolName(LocalServiceKind::minio), "externaldrive.connected.to.line.below.fill");
}

TEST(LocalServiceKind, CodesAsItsRawValue) {
    EXPECT_EQ(nlohmann::json(LocalServiceKind::meilisearch), "meilisearch");
    EXPECT_EQ(nlohmann::json("valkey").get<LocalServiceKind>(), LocalServiceKind::valkey);
    EXPECT_THROW(nlohmann::json("Valkey").get<LocalServiceKind>(), nlohmann::json::exception);
}

TEST(LocalServiceInfo, IdentifierIsTheKindAndEqualityCoversEveryField) {
    LocalServiceInfo info{
        LocalServiceKind::postgresql, "postgresql@16", 5432, true, false, std::nullopt, "postgresql@16"};
    EXPECT_EQ(info.id(), "postgresql");
    LocalServiceInfo other = info;
    EXPECT_EQ(info, other);
    other.versionHint.reset();
    EXPECT_NE(info, other);
}

TEST(BridgeComponentState, RawValuesRoundTripExactly) {
    for (auto state : {BridgeComponentState::active, BridgeComponentState::notConfigured,
                       BridgeComponentState::conflict, BridgeComponentState::unavailable}) {
        EXPECT_EQ(bridgeComponentStateFromRawValue(rawValue(state)), state);
    }
    EXPECT_EQ(rawValue(BridgeComponentState::notConfigured), "notConfigured");
    EXPECT_EQ(bridgeComponentStateFromRawValue("Active"), std::nullopt);
}

TEST(SystemBridgeStatus, PortBridgeIsActiveOnlyWhenBothPortsAre) {
    using S = BridgeComponentState;
    EXPECT_TRUE(statusWithPorts(S::active, S::active).isPortBridgeActive());
    EXPECT_FALSE(statusWithPorts(S::active, S::conflict).isPortBridgeActive());
    EXPECT_FALSE(statusWithPorts(S::notConfigured, S::active).isPortBridgeActive());
    EXPECT_FALSE(statusWithPorts(S::unavailable, S::unavailable).isPortBridgeActive());
}

TEST(SelfTestResult, SkippedHTTPSProbeNeverCountsAsPassed) {
    SelfTestResult result = passingSelfTest();
    EXPECT_TRUE(result.allPassed());
    result.httpsLoopbackOK = false;
    result.httpsTLSDetail.reset();
    EXPECT_FALSE(result.allPassed());
}

TEST(SelfTestResult, ResultsDifferingOnlyInNotesAreNotEqual) {
    SelfTestResult a = passingSelfTest();
    SelfTestResult b = passingSelfTest();
    EXPECT_EQ(a, b);
    b.notes = "other";
    EXPECT_NE(a, b);
}
