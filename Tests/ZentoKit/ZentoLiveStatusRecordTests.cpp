#include "Platform/Iso8601.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoKit/System/ZentoDravoLiveStatus.hpp"
#include "ZentoKit/System/ZentoFenraLiveStatus.hpp"
#include "ZentoKit/System/ZentoLiveActivityTile.hpp"
#include "ZentoKit/System/ZentoLodriLiveStatus.hpp"
#include "ZentoKit/System/ZentoLumethLiveStatus.hpp"
#include "ZentoKit/System/ZentoMerloLiveStatus.hpp"
#include "ZentoKit/System/ZentoSuiteTelemetryBus.hpp"
#include "ZentoKit/System/ZentoThivoLiveStatus.hpp"
#include "ZentoKit/System/ZentoVirtualMemorySummary.hpp"
#include "ZentoKit/System/ZentoVordaLiveStatus.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <clocale>
#include <cmath>
#include <limits>

namespace {

using namespace zentokit;
using nlohmann::json;
using Clock = std::chrono::system_clock;

const Clock::time_point kNow = *platform::iso8601::parse("2026-12-14T10:00:00Z");
const std::string kNowText = "2026-12-14T10:00:00Z";

using zentotest::ownPID;
using zentotest::reapedChildPID;

json merloJSON() {
    return json{{"timestamp", kNowText}, {"senderPID", 42}, {"physicalTotalBytes", 17179869184LL},
                {"physicalUsedBytes", 8000000000LL}, {"compressedBytes", 1000}, {"usedPercent", 46.5},
                {"swapTotalBytes", 2000000000LL}, {"swapUsedBytes", 0}, {"swapFileCount", 2},
                {"swapEncrypted", true}, {"pressureLevel", "normal"}, {"healthScore", 90},
                {"activeDiskPoolCount", 1}, {"diskPoolVirtualBytes", 64000000000LL}, {"diskPoolActualDiskBytes", 3},
                {"diskPoolNames", {"Pool1"}}, {"mountedSparseDiskCount", 0}, {"sparseDiskVirtualBytes", 0},
                {"sparseDiskActualBytes", 0}, {"sparseDiskNames", json::array()}, {"mountedRAMDiskCount", 0},
                {"ramDiskTotalBytes", 0}, {"ramDiskNames", json::array()}, {"frozenAppCount", 1},
                {"frozenPIDs", {501}}, {"reclaimedFromFrozenBytes", 77}};
}

json progressJSON() {
    return json{{"timestamp", kNowText}, {"isRunning", true}, {"isCompletedSummary", false}, {"stepIndex", 2},
                {"totalSteps", 0}, {"fractionCompleted", 1.7}, {"phaseTitleEN", "Freeze"}, {"phaseTitleTR", "Dondur"},
                {"detailEN", "d"}, {"detailTR", "d"}, {"allocatedBytes", 1}, {"targetBytes", 2},
                {"frozenAppNames", {"Safari"}}, {"livePressure", "warning"}};
}

TEST(LiveStatusRecords, MerloOffloadProgressIsOptionalAndRoundTrips) {
    const auto without = merloJSON().get<ZentoMerloLiveStatus>();
    EXPECT_FALSE(without.offloadProgress);
    auto withNull = merloJSON();
    withNull["offloadProgress"] = nullptr;
    EXPECT_EQ(withNull.get<ZentoMerloLiveStatus>(), without);
    EXPECT_FALSE(json(without).contains("offloadProgress"));

    auto withProgress = merloJSON();
    withProgress["offloadProgress"] = progressJSON();
    const auto status = withProgress.get<ZentoMerloLiveStatus>();
    ASSERT_TRUE(status.offloadProgress);
    // Decoding keeps the file's values; the constructor holds them to their limits.
    EXPECT_EQ(status.offloadProgress->totalSteps, 0);
    EXPECT_EQ(status.offloadProgress->fractionCompleted, 1.7);
    const auto built = ZentoMerloOffloadLiveProgress::make(*status.offloadProgress);
    EXPECT_EQ(built.totalSteps, 1);
    EXPECT_EQ(built.fractionCompleted, 1.0);
    EXPECT_EQ(json(status).get<ZentoMerloLiveStatus>(), status);

    auto brokenProgress = merloJSON();
    brokenProgress["offloadProgress"] = progressJSON();
    brokenProgress["offloadProgress"].erase("livePressure");
    EXPECT_THROW(brokenProgress.get<ZentoMerloLiveStatus>(), json::exception);
}

TEST(LiveStatusRecords, StrictFieldsFailTheWholeRecord) {
    struct Case {
        const char* key;
        json value;
    };
    const Case cases[] = {
        {"timestamp", "2026-12-14T10:00:00.500Z"}, // a fraction of a second
        {"timestamp", "2026-12-14 10:00:00"},
        {"senderPID", 2147483648LL},               // beyond 32 bits
        {"senderPID", 42.0},                       // a number with a fraction part
        {"physicalTotalBytes", 18446744073709551615ULL},
        {"swapFileCount", "2"},
        {"swapEncrypted", 1},
        {"diskPoolNames", {1}},
        {"frozenPIDs", {4294967296LL}},
        {"healthScore", nullptr},                  // null is missing
    };
    for (const auto& c : cases) {
        auto object = merloJSON();
        object[c.key] = c.value;
        EXPECT_THROW(object.get<ZentoMerloLiveStatus>(), json::exception) << c.key << " = " << c.value.dump();
    }
    auto missing = merloJSON();
    missing.erase("reclaimedFromFrozenBytes");
    EXPECT_THROW(missing.get<ZentoMerloLiveStatus>(), json::exception);
    auto offset = merloJSON();
    offset["timestamp"] = "2026-12-14T12:00:00+02:00";
    EXPECT_EQ(offset.get<ZentoMerloLiveStatus>().timestamp, kNow);
}

TEST(LiveStatusRecords, FractionalTimestampReadsBackUnequal) {
    auto status = merloJSON().get<ZentoMerloLiveStatus>();
    status.timestamp += std::chrono::milliseconds(300);
    const json encoded = status;
    EXPECT_EQ(encoded["timestamp"], kNowText);
    EXPECT_NE(encoded.get<ZentoMerloLiveStatus>(), status);
}

TEST(LiveStatusRecords, LumethDefaultsAndLimits) {
    const auto bare = json{{"timestamp", kNowText}, {"senderPID", 7}}.get<ZentoLumethLiveStatus>();
    EXPECT_FALSE(bare.isRunning);
    EXPECT_FALSE(bare.isBreak);
    EXPECT_EQ(bare.sessionModeRaw, "pomodoro25");
    EXPECT_EQ(bare.remainingSeconds, 1500);
    EXPECT_EQ(bare.totalSeconds, 1500);
    EXPECT_EQ(bare.progress(), 0);
    EXPECT_EQ(bare.currentIntention, "");
    EXPECT_FALSE(bare.activeTaskID);
    EXPECT_EQ(bare.focusScorePercent, 0);
    EXPECT_FALSE(bare.isDockedInsideZentoVorda);

    const auto limited = json{{"timestamp", kNowText}, {"senderPID", 7}, {"remainingSeconds", -20},
                              {"totalSeconds", 0},     {"focusScorePercent", 140}, {"isRunning", nullptr}}
                             .get<ZentoLumethLiveStatus>();
    EXPECT_EQ(limited.remainingSeconds, 0);
    EXPECT_EQ(limited.totalSeconds, 1);
    EXPECT_EQ(limited.progress(), 1);
    EXPECT_EQ(limited.focusScorePercent, 100);
    EXPECT_FALSE(limited.isRunning);
    EXPECT_EQ((json{{"timestamp", kNowText}, {"senderPID", 7}, {"focusScorePercent", -3}}
                   .get<ZentoLumethLiveStatus>()
                   .focusScorePercent),
              0);
    EXPECT_THROW((json{{"timestamp", kNowText}, {"senderPID", 7}, {"isRunning", "yes"}}.get<ZentoLumethLiveStatus>()),
                 json::exception);
    EXPECT_THROW((json{{"timestamp", kNowText}}.get<ZentoLumethLiveStatus>()), json::exception);
}

TEST(LiveStatusRecords, VordaLimitsAndFrames) {
    const auto bare = json{{"timestamp", kNowText}, {"senderPID", 7}}.get<ZentoVordaLiveStatus>();
    EXPECT_EQ(bare.dailyCapacityMinutes, 360);
    EXPECT_EQ(bare.nextBestTaskMinutes, 25);
    const auto limited = json{{"timestamp", kNowText}, {"senderPID", 7}, {"dailyCapacityMinutes", 10},
                              {"nextBestTaskMinutes", 2}, {"miniPanelFrame", nullptr},
                              {"studioWindowFrame", {{"x", 1}, {"y", 2}, {"width", -40}, {"height", 5}}}}
                             .get<ZentoVordaLiveStatus>();
    EXPECT_EQ(limited.dailyCapacityMinutes, 30);
    EXPECT_EQ(limited.nextBestTaskMinutes, 5);
    EXPECT_FALSE(limited.miniPanelFrame);
    ASSERT_TRUE(limited.studioWindowFrame);
    EXPECT_EQ(limited.studioWindowFrame->width, -40); // decoding keeps it
    EXPECT_EQ(ZentoScreenRect::make({1, 2, -40, 5}).width, 0);
    EXPECT_THROW((json{{"timestamp", kNowText}, {"senderPID", 7}, {"miniPanelFrame", {{"x", 1}, {"y", 2}, {"width", 3}}}}
                      .get<ZentoVordaLiveStatus>()),
                 json::exception);
    EXPECT_EQ(json(limited).get<ZentoVordaLiveStatus>(), limited);
}

TEST(LiveStatusRecords, OtherProducersKeysAndComputedValues) {
    auto thivo = json{{"timestamp", kNowText}, {"senderPID", 7}, {"cpuTotalPercent", 10}, {"gpuTotalPercent", 2.5},
                      {"memoryUsedPercent", 50}, {"swapUsedBytes", 0}, {"healthScore", 80}, {"thermalState", "nominal"}};
    EXPECT_FALSE(thivo.get<ZentoThivoLiveStatus>().headlineTempCelsius());
    thivo["gpuTempCelsius"] = 60;
    EXPECT_EQ(thivo.get<ZentoThivoLiveStatus>().headlineTempCelsius(), 60);
    thivo["socTempCelsius"] = 55;
    thivo["cpuTempCelsius"] = 70;
    EXPECT_EQ(thivo.get<ZentoThivoLiveStatus>().headlineTempCelsius(), 70);

    auto dravo = json{{"timestamp", kNowText}, {"senderPID", 7}, {"totalProcessCount", 300}, {"unresponsiveCount", 1},
                      {"problematicCount", 2}, {"unresponsiveAppNames", {"X"}}, {"memoryLeakCount", 0},
                      {"autoFrozenPIDs", json::array()}, {"reclaimedFocusBytes", 0}, {"listeningPortCount", 4}};
    EXPECT_FALSE(dravo.get<ZentoDravoLiveStatus>().activeFocusProfileName);
    dravo.erase("listeningPortCount");
    EXPECT_THROW(dravo.get<ZentoDravoLiveStatus>(), json::exception);

    const json channel{{"id", "a"}, {"bundleID", "b"}, {"appName", "A"}, {"isPlayingAudio", true},
                       {"isMuted", true}, {"volume", 2.5}, {"rmsLevel", -0.5}};
    auto fenra = json{{"timestamp", kNowText}, {"senderPID", 7}, {"masterVolume", 1.5}, {"outputDeviceName", "Out"},
                      {"channels", {channel}}};
    const auto decoded = fenra.get<ZentoFenraLiveStatus>();
    EXPECT_EQ(decoded.masterVolume, 1.5);
    EXPECT_EQ(decoded.channels[0].volume, 2.5);
    EXPECT_EQ(decoded.mutedCount(), 1);
    EXPECT_EQ(decoded.activePlayingCount(), 0);
    EXPECT_EQ(ZentoFenraLiveStatus::make(decoded).masterVolume, 1.0);
    EXPECT_EQ(ZentoFenraAudioAppItem::make(decoded.channels[0]).volume, 2.0);
    EXPECT_EQ(ZentoFenraAudioAppItem::make(decoded.channels[0]).rmsLevel, 0.0f);
    fenra["channels"][0].erase("rmsLevel");
    EXPECT_THROW(fenra.get<ZentoFenraLiveStatus>(), json::exception);

    ZentoLodriLiveStatus lodri;
    lodri.durationSeconds = 0;
    lodri.elapsedSeconds = 10;
    EXPECT_EQ(lodri.progress(), 0);
    lodri.durationSeconds = 200;
    lodri.elapsedSeconds = 250;
    EXPECT_EQ(lodri.progress(), 1);
    const auto built = ZentoLodriLiveStatus::make({kNow, 7, "t", "a", "al", "HiRes", true, -1, -2, std::nan("")});
    EXPECT_EQ(built.elapsedSeconds, 0);
    EXPECT_EQ(built.durationSeconds, 0);
    EXPECT_EQ(built.volume, 0);
}

TEST(LiveStatusRecords, TilesConstructDecodeAndRefuse) {
    const auto tile = ZentoLiveActivityTile::make(
        {ZentoSuiteApp::zentoDravo, kNow, 7, "Procs", "Süreçler", "300", std::nullopt, 1.4, std::nullopt,
         ZentoLiveActivityTile::Tone::warning, 3});
    EXPECT_EQ(tile.symbolName, symbolName(ZentoSuiteApp::zentoDravo));
    EXPECT_EQ(tile.progress, 1.0);
    EXPECT_EQ(tile.id(), "ZentoDravo");
    auto low = tile;
    EXPECT_EQ(ZentoLiveActivityTile::make({tile.app, kNow, 7, "", "", "", std::nullopt, -0.2, "s",
                                           ZentoLiveActivityTile::Tone::neutral, 0})
                  .progress,
              0.0);

    json encoded = tile;
    encoded.erase("progress");
    const auto plain = encoded.get<ZentoLiveActivityTile>();
    EXPECT_FALSE(json(plain).contains("progress"));
    EXPECT_FALSE(json(plain).contains("secondaryMetric"));
    EXPECT_EQ(json(plain).get<ZentoLiveActivityTile>(), plain);
    low.priority = 4;
    EXPECT_NE(low, tile);
    EXPECT_EQ(low.id(), tile.id());

    encoded["progress"] = 1.4;
    EXPECT_EQ(encoded.get<ZentoLiveActivityTile>().progress, 1.4);
    for (const auto& [key, value] : std::vector<std::pair<std::string, json>>{
             {"tone", "Warning"}, {"tone", "loud"}, {"app", "zentodravo"}, {"symbolName", nullptr}}) {
        auto broken = encoded;
        broken[key] = value;
        EXPECT_THROW(broken.get<ZentoLiveActivityTile>(), json::exception) << key << " = " << value.dump();
    }
}

TEST(LiveStatusRecords, FreshnessAndProcessAliveTest) {
    ZentoLiveActivityTile tile;
    tile.timestamp = kNow + std::chrono::seconds(5);
    tile.senderPID = ownPID();
    EXPECT_TRUE(tile.isFresh(kNow, 10));
    EXPECT_FALSE(tile.isFresh(kNow, 4));
    EXPECT_FALSE(tile.isFresh(kNow, std::nan("")));
    for (std::int32_t pid : {0, -5, reapedChildPID()}) {
        tile.senderPID = pid;
        EXPECT_FALSE(tile.isFresh(kNow, 10)) << pid;
    }
    // Process 1 belongs to another user here (or to us in a container): alive either way.
    EXPECT_TRUE(ZentoSuiteTelemetryBus::isPIDAlive(1));
}

ZentoVirtualMemorySummary summaryWith(std::int64_t swapTotal, std::int64_t swapUsed) {
    ZentoVirtualMemorySummary summary;
    summary.swapTotalBytes = swapTotal;
    summary.swapUsedBytes = swapUsed;
    return summary;
}

TEST(VirtualMemorySummary, ComputedTextsAndPercentages) {
    const ZentoVirtualMemorySummary empty;
    EXPECT_EQ(empty.compactBadgeText(), "");
    EXPECT_EQ(empty.virtualSpaceUsageText(), "0 B");
    EXPECT_EQ(empty.compactVirtualUsedToken(), "0G");
    EXPECT_EQ(empty.virtualUsedPercent(), 0);

    auto pool = summaryWith(1'000'000'000, 2'147'483'648);
    pool.activeDiskPoolCount = 1;
    pool.diskPoolVirtualBytes = 64'000'000'000;
    EXPECT_EQ(pool.compactBadgeText(), "Pool 64.00 GB + Swap 2.15 GB");
    EXPECT_EQ(pool.compactVirtualUsedToken(), "2.1G");
    EXPECT_EQ(summaryWith(1'073'741'824, 0).compactBadgeText(), "Swap 0 B / 1.07 GB");
    auto ram = summaryWith(1'000'000'000, 0);
    ram.mountedRAMDiskCount = 1;
    ram.ramDiskTotalBytes = 4'000'000'000;
    EXPECT_EQ(ram.compactBadgeText(), "RAMDisk 4.00 GB");

    const auto over = summaryWith(2'000'000'000, 3'000'000'000);
    EXPECT_EQ(over.totalVirtualAllocatedBytes(), 3'000'000'000);
    EXPECT_EQ(over.totalVirtualUsedBytes(), 3'000'000'000);
    EXPECT_EQ(over.virtualUsedPercent(), 100);

    struct TokenCase {
        std::int64_t used, allocated;
        const char* token;
    };
    for (const auto& c : {TokenCase{500'000'000, 0, "500M"}, TokenCase{150'000'000'000, 0, "150G"},
                          TokenCase{1'000'000'000, 0, "1.0G"}, TokenCase{999'999'999, 0, "1000M"},
                          TokenCase{0, 12'000'000'000, "12G"}, TokenCase{0, 8'000'000'000, "8.0G"}}) {
        EXPECT_EQ(summaryWith(c.allocated, c.used).compactVirtualUsedToken(), c.token) << c.used << " " << c.allocated;
    }

    ZentoVirtualMemorySummary physical;
    physical.physicalTotalBytes = 100;
    physical.physicalUsedBytes = 150;
    EXPECT_EQ(physical.physicalUsedPercent(), 100);
    physical.physicalUsedBytes = -5;
    EXPECT_EQ(physical.physicalUsedPercent(), 0);
}

TEST(VirtualMemorySummary, NumbersIgnoreTheUsersLocale) {
    const char* german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(summaryWith(0, 2'147'483'648).compactVirtualUsedToken(), "2.1G");
    std::setlocale(LC_NUMERIC, "C");
    (void)german; // the locale may be missing on a build machine; the text must not depend on it either way
}

TEST(VirtualMemorySummary, ByteSumsSaturateAtTheEdgeOf64Bits) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    ZentoVirtualMemorySummary summary;
    summary.diskPoolVirtualBytes = kMax;
    summary.sparseDiskVirtualBytes = kMax;
    summary.ramDiskTotalBytes = 1;
    summary.swapUsedBytes = kMax;
    summary.physicalTotalBytes = kMax;
    summary.physicalUsedBytes = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(summary.totalZentoMerloVirtualCapacityBytes(), kMax);
    EXPECT_EQ(summary.totalVirtualAllocatedBytes(), kMax);
    EXPECT_EQ(summary.totalVirtualUsedBytes(), kMax);
    EXPECT_EQ(summary.totalEffectiveMemoryCapacityBytes(), kMax);
    EXPECT_EQ(summary.totalEffectiveUsedBytes(), -1); // min + max: in range, no saturation needed
    EXPECT_EQ(summary.virtualUsedPercent(), 100);

    ZentoMerloLiveStatus status;
    status.diskPoolActualDiskBytes = std::numeric_limits<std::int64_t>::min();
    status.sparseDiskActualBytes = -1;
    EXPECT_EQ(status.totalVirtualDiskActualBytes(), std::numeric_limits<std::int64_t>::min());
}

} // namespace
