#include "Platform/Iso8601.hpp"
#include "Platform/MainExecutor.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoKit/System/ZentoSuiteTelemetryBus.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>

namespace {

using namespace zentokit;
namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using zentotest::TempDir;
using zentotest::writeFile;

// Whole seconds, as the files keep them.
Clock::time_point wholeSecondsNow() { return std::chrono::floor<std::chrono::seconds>(Clock::now()); }

using zentotest::ownPID;
using zentotest::reapedChildPID;

ZentoMerloLiveStatus merloStatus(Clock::time_point at, std::int32_t pid) {
    ZentoMerloLiveStatus status;
    status.timestamp = at;
    status.senderPID = pid;
    status.physicalTotalBytes = 32'000'000'000;
    status.physicalUsedBytes = 12'000'000'000;
    status.compressedBytes = 1'000'000'000;
    status.swapTotalBytes = 1'000;
    status.swapUsedBytes = 10;
    status.swapFileCount = 3;
    status.swapEncrypted = false;
    status.pressureLevel = "warning";
    status.activeDiskPoolCount = 1;
    status.diskPoolVirtualBytes = 64'000'000'000;
    status.diskPoolNames = {"Pool1"};
    status.frozenAppCount = 2;
    status.frozenPIDs = {11, 12};
    return status;
}

ZentoLiveActivityTile tile(ZentoSuiteApp app, Clock::time_point at, std::int64_t priority) {
    return ZentoLiveActivityTile::make({app, at, ownPID(), "T", "T", "1", std::nullopt, std::nullopt, std::nullopt,
                                        ZentoLiveActivityTile::Tone::active, priority});
}

// A canned kernel: /proc and /sys trees in a temporary folder.
struct CannedSystem {
    TempDir dir;
    platform::VirtualMemorySources::Roots roots() const {
        platform::VirtualMemorySources::Roots roots;
        roots.proc = dir / "proc";
        roots.sys = dir / "sys";
        roots.caches = dir / "caches";
        roots.applicationSupport = dir / "support";
        roots.mountRoot = (dir / "Volumes").string() + "/";
        fs::create_directories(roots.applicationSupport);
        return roots;
    }
    void meminfo(const std::string& extra = "", long long swapTotal = 2048, long long swapFree = 1024) {
        writeFile(dir / "proc" / "meminfo",
                  "MemTotal:       16000000 kB\nMemFree: 1000 kB\nAnonPages:       4000000 kB\n"
                  "Unevictable: 100 kB\nKernelStack: 200 kB\nPageTables: 300 kB\nSUnreclaim: 400 kB\n"
                  "SwapTotal: " + std::to_string(swapTotal) + " kB\nSwapFree: " + std::to_string(swapFree) + " kB\n" +
                      extra);
    }
    void swaps(const std::string& areas) {
        writeFile(dir / "proc" / "swaps", "Filename\tType\tSize\tUsed\tPriority\n" + areas);
    }
    void pressure(double some, double full) {
        writeFile(dir / "proc" / "pressure" / "memory",
                  "some avg10=" + std::to_string(some) + " avg60=0.00 avg300=0.00 total=1\nfull avg10=" +
                      std::to_string(full) + " avg60=0.00 avg300=0.00 total=1\n");
    }
};

TEST(SuiteTelemetryBus, PublishesIntoTheGivenFolderAndNotifiesPerProducer) {
    TempDir base;
    const ZentoSuiteTelemetryBus bus(base.path());
    std::atomic<int> updates{0};
    auto observation = ZentoSuiteTelemetryBus::observeTelemetryUpdates([&] {
        EXPECT_TRUE(platform::MainExecutor::shared().isCurrentThread());
        ++updates;
    });
    ASSERT_TRUE(observation.isListening());
    const auto now = wholeSecondsNow();

    ZentoThivoLiveStatus thivo;
    thivo.timestamp = now;
    thivo.senderPID = ownPID();
    bus.publishThivoStatus(thivo);
    ZentoDravoLiveStatus dravo;
    dravo.timestamp = now;
    dravo.senderPID = ownPID();
    bus.publishDravoStatus(dravo);
    ZentoFenraLiveStatus fenra;
    fenra.timestamp = now;
    fenra.senderPID = ownPID();
    bus.publishFenraStatus(fenra, false);
    bus.publishMerloStatus(merloStatus(now, ownPID()), true);
    ZentoLumethLiveStatus lumeth;
    lumeth.timestamp = now;
    lumeth.senderPID = ownPID();
    bus.publishLumethStatus(lumeth, true);
    // A base that cannot be written still tells the peers.
    writeFile(base / "blocker", "x");
    ZentoSuiteTelemetryBus(base / "blocker" / "inside").publishMerloStatus(merloStatus(now, ownPID()), true);

    EXPECT_TRUE(platform::MainExecutor::shared().runUntil([&] { return updates >= 3; }, std::chrono::seconds(10)));
    EXPECT_EQ(updates, 3);
    for (const char* name : {"zentothivo-live.json", "zentodravo-live.json", "zentofenra-live.json",
                             "zentomerlo-live.json", "zentolumeth-live.json"}) {
        EXPECT_TRUE(fs::exists(base / name)) << name;
    }
    EXPECT_FALSE(fs::exists(base / "Kelvane"));
    // Compact: no indentation, no blanks between tokens.
    const auto written = zentotest::readFile(base / "zentodravo-live.json");
    EXPECT_EQ(written.find_first_of("\n "), std::string::npos) << written;

    EXPECT_EQ(bus.readThivoStatus(now, 5), thivo);
    EXPECT_EQ(bus.readFenraStatus(now, 5), fenra);
    EXPECT_EQ(bus.readLumethStatus(now, 5), lumeth);
    EXPECT_EQ(bus.readMerloStatus(now, 5), merloStatus(now, ownPID()));
    EXPECT_FALSE(bus.readLodriStatus(now, 5));
}

TEST(SuiteTelemetryBus, ReadsOnlyFreshStatusesOfLiveSenders) {
    TempDir base;
    const ZentoSuiteTelemetryBus bus(base.path());
    const auto now = wholeSecondsNow();
    bus.publishMerloStatus(merloStatus(now + std::chrono::seconds(5), ownPID()), false);
    EXPECT_TRUE(bus.readMerloStatus(now, 10));
    EXPECT_FALSE(bus.readMerloStatus(now, 4));
    for (std::int32_t pid : {0, -5, reapedChildPID()}) {
        bus.publishMerloStatus(merloStatus(now, pid), false);
        EXPECT_FALSE(bus.readMerloStatus(now, 10)) << pid;
        EXPECT_TRUE(fs::exists(base / "zentomerlo-live.json")); // a stale file stays
    }
    // Over 1 MiB counts as unreadable, however valid.
    auto big = nlohmann::json(merloStatus(now, ownPID()));
    big["padding"] = std::string(ZentoSuiteTelemetryBus::maximumFileBytes, 'x');
    writeFile(base / "zentomerlo-live.json", big.dump());
    EXPECT_FALSE(bus.readMerloStatus(now, 10));

    bus.clearStatus(ZentoSuiteApp::zentoQuarn);
    EXPECT_TRUE(fs::exists(base / "zentomerlo-live.json"));
    bus.clearStatus(ZentoSuiteApp::zentoMerlo);
    EXPECT_FALSE(fs::exists(base / "zentomerlo-live.json"));
}

TEST(SuiteTelemetryBus, TilesAreListedFilteredAndOrdered) {
    TempDir base;
    const ZentoSuiteTelemetryBus bus(base.path());
    const auto now = wholeSecondsNow();
    EXPECT_TRUE(bus.readLiveTiles(now, 30).empty()); // no folder yet

    bus.publishLiveTile(tile(ZentoSuiteApp::zentoDravo, now, 1), false);
    bus.publishLiveTile(tile(ZentoSuiteApp::zentoThivo, now, 5), false);
    bus.publishLiveTile(tile(ZentoSuiteApp::zentoLodri, now - std::chrono::seconds(2), 3), false);
    bus.publishLiveTile(tile(ZentoSuiteApp::zentoFenra, now, 3), false);
    const auto tiles = base / "LiveTiles";
    const auto vorda = nlohmann::json(tile(ZentoSuiteApp::zentoVorda, now, 9)).dump();
    writeFile(tiles / ".hidden.json", vorda);
    writeFile(tiles / "notes.txt", vorda);
    writeFile(tiles / "broken.json", "{");
    auto stale = tile(ZentoSuiteApp::zentoMerlo, now, 9);
    stale.senderPID = reapedChildPID();
    writeFile(tiles / "zentomerlo.json", nlohmann::json(stale).dump());
    writeFile(tiles / "OTHER.JSON", nlohmann::json(tile(ZentoSuiteApp::zentoLumeth, now, 0)).dump());

    std::vector<std::string> order;
    for (const auto& t : bus.readLiveTiles(now, 30)) order.push_back(t.id());
    EXPECT_EQ(order, (std::vector<std::string>{"ZentoThivo", "ZentoFenra", "ZentoLodri", "ZentoDravo", "ZentoLumeth"}));

    bus.clearLiveTile(ZentoSuiteApp::zentoThivo);
    EXPECT_FALSE(fs::exists(tiles / "zentothivo.json"));
}

TEST(SuiteTelemetryBus, DockDropTargets) {
    const ZentoScreenRect mini{0, 0, 200, 200};
    const ZentoScreenRect studio{0, 0, 400, 400};
    EXPECT_EQ(ZentoSuiteTelemetryBus::detectDockDropTarget({50, 50, 100, 100}, mini, studio), "mini");
    // Centre outside both; 21 % of the dragged area over mini, 22 % over studio.
    const ZentoScreenRect dragged{-79, 1000, 100, 100};
    const ZentoScreenRect miniPart{-179, 990, 121, 200}; // x -179...-58: 21 of the dragged -79...21
    const ZentoScreenRect studioPart{-1, 990, 200, 200}; // x -1...199: 22 of them
    EXPECT_EQ(ZentoSuiteTelemetryBus::detectDockDropTarget(dragged, miniPart, studioPart), "studio");
    EXPECT_EQ(ZentoSuiteTelemetryBus::detectDockDropTarget(dragged, miniPart, std::nullopt), std::nullopt);
    EXPECT_EQ(ZentoSuiteTelemetryBus::detectDockDropTarget({50, 50, 1, 100}, mini, studio), std::nullopt);
}

TEST(SuiteTelemetryBus, DockHoverObjectsAsObserversReceiveThem) {
    std::mutex lock;
    std::vector<std::optional<std::string>> received;
    auto observation = ZentoSuiteTelemetryBus::observeLumethDockHover([&](std::optional<std::string> target) {
        const std::lock_guard guard(lock);
        received.push_back(target);
    });
    ASSERT_TRUE(observation.isListening());
    ZentoSuiteTelemetryBus::postLumethDockHoverTarget(std::nullopt);
    ZentoSuiteTelemetryBus::postLumethDockHoverTarget("Mini");
    ZentoSuiteTelemetryBus::postLumethDockHoverTarget("studio");
    ZentoSuiteTelemetryBus::postLumethDockHoverTarget("mini");
    EXPECT_TRUE(platform::MainExecutor::shared().runUntil(
        [&] {
            const std::lock_guard guard(lock);
            return received.size() >= 4;
        },
        std::chrono::seconds(10)));
    const std::lock_guard guard(lock);
    std::multiset<std::optional<std::string>> got(received.begin(), received.end());
    EXPECT_EQ(got, (std::multiset<std::optional<std::string>>{std::nullopt, std::nullopt, "studio", "mini"}));
}

TEST(VirtualMemorySummaryReader, KernelFiguresFromCannedTrees) {
    CannedSystem system;
    const auto now = wholeSecondsNow();
    TempDir base;
    const auto read = [&] { return ZentoSuiteTelemetryBus(base.path(), platform::VirtualMemorySources(system.roots())).readVirtualMemorySummary(now); };

    system.meminfo("Zswap: 1000 kB\n");
    writeFile(system.dir / "sys" / "block" / "zram0" / "mm_stat", "4096 2048 8192 0 8192 0 0 0 0\n");
    system.swaps("/dev/zram0 partition 1024 0 100\n");
    system.pressure(9.99, 0);
    auto summary = read();
    EXPECT_EQ(summary.physicalTotalBytes, 16'000'000LL * 1024);
    EXPECT_EQ(summary.compressedBytes, 1000LL * 1024 + 8192);
    EXPECT_EQ(summary.physicalUsedBytes, (4'000'000LL + 1000 + 1000) * 1024 + 8192);
    EXPECT_EQ(summary.swapTotalBytes, 2048LL * 1024);
    EXPECT_EQ(summary.swapUsedBytes, 1024LL * 1024);
    EXPECT_TRUE(summary.swapEncrypted);
    EXPECT_EQ(summary.pressureLevel, "normal");
    EXPECT_FALSE(summary.isZentoMerloRunning);

    // Without Zswap and zram; swap on dm-crypt, then on a plain partition.
    fs::remove_all(system.dir / "sys" / "block" / "zram0");
    system.meminfo();
    writeFile(system.dir / "sys" / "block" / "dm-1" / "dm" / "uuid", "CRYPT-LUKS2-abc-swap\n");
    writeFile(system.dir / "sys" / "block" / "dm-1" / "dm" / "name", "cryptswap\n");
    system.swaps("/dev/mapper/cryptswap partition 1024 0 -2\n");
    system.pressure(10, 0);
    summary = read();
    EXPECT_EQ(summary.compressedBytes, 0);
    EXPECT_TRUE(summary.swapEncrypted);
    EXPECT_EQ(summary.pressureLevel, "warning");
    system.swaps("/dev/mapper/cryptswap partition 1024 0 -2\n/dev/sda3 partition 1024 0 -3\n");
    system.pressure(50, 10);
    summary = read();
    EXPECT_FALSE(summary.swapEncrypted);
    EXPECT_EQ(summary.pressureLevel, "critical");

    fs::remove(system.dir / "proc" / "pressure" / "memory");
    fs::remove(system.dir / "proc" / "meminfo");
    summary = read();
    EXPECT_EQ(summary.pressureLevel, "normal");
    EXPECT_EQ(summary.physicalUsedBytes, 0);
    EXPECT_EQ(summary.compressedBytes, 0);
    EXPECT_EQ(summary.swapTotalBytes, 0);
    EXPECT_EQ(summary.swapUsedBytes, 0);
    EXPECT_TRUE(summary.swapEncrypted);
}

TEST(VirtualMemorySummaryReader, SparseDiskScanCountsOnlyMountPoints) {
    CannedSystem system;
    system.meminfo();
    auto roots = system.roots();
    const auto pools = roots.caches / "ZentoMerlo" / "Pools";
    const auto custom = system.dir / "custom";
    fs::create_directories(pools / "shm.sparsebundle");
    fs::create_directories(custom / "shm.SPARSEBUNDLE");
    fs::create_directories(custom / "pts.SPARSEBUNDLE");
    fs::create_directories(pools / "notabundle");
    writeFile(roots.applicationSupport / "ZentoMerlo" / "config.json",
              nlohmann::json{{"customPoolDirectory", "  " + custom.string() + "\n"}}.dump());
    roots.mountRoot = "/dev/";
    const ZentoSuiteTelemetryBus bus(system.dir / "base", platform::VirtualMemorySources(roots));
    const auto scan = bus.detectMountedZentoMerloSparseDisks();
    const auto shm = platform::VirtualMemorySources::mountedVolumeCapacity("/dev/shm");
    ASSERT_TRUE(shm);
    std::vector<std::string> expected{"shm"};
    std::int64_t total = shm->total;
    if (const auto pts = platform::VirtualMemorySources::mountedVolumeCapacity("/dev/pts"); pts && pts->total > 0) {
        expected.push_back("pts");
        total += pts->total;
    }
    EXPECT_EQ(scan.names, expected);
    EXPECT_EQ(scan.count, static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(scan.totalCapacityBytes, total);
    EXPECT_EQ(bus.readVirtualMemorySummary(wholeSecondsNow()).sparseDiskNames, expected);

    // A plain folder of the bundle's name is not a mounted disk.
    roots.mountRoot = (system.dir / "Volumes").string() + "/";
    fs::create_directories(system.dir / "Volumes" / "shm");
    EXPECT_EQ(ZentoSuiteTelemetryBus(system.dir / "base", platform::VirtualMemorySources(roots))
                  .detectMountedZentoMerloSparseDisks()
                  .count,
              0);

    // Blank or non-object settings add no folder.
    roots.mountRoot = "/dev/";
    for (const std::string config : {R"({"customPoolDirectory":"  \n"})", "[1]", "{", R"({"customPoolDirectory":3})"}) {
        writeFile(roots.applicationSupport / "ZentoMerlo" / "config.json", config);
        EXPECT_EQ(ZentoSuiteTelemetryBus(system.dir / "base", platform::VirtualMemorySources(roots))
                      .detectMountedZentoMerloSparseDisks()
                      .names,
                  std::vector<std::string>{"shm"})
            << config;
    }
}

TEST(VirtualMemorySummaryReader, MergesAFreshMerloStatus) {
    CannedSystem system;
    system.meminfo("", 4'000'000, 1'000'000); // kernel swap: about 4.1 GB total, 3.1 GB used
    system.swaps("/dev/sda3 partition 1024 0 -3\n");
    TempDir base;
    const ZentoSuiteTelemetryBus bus(base.path(), platform::VirtualMemorySources(system.roots()));
    const auto now = wholeSecondsNow();

    bus.publishMerloStatus(merloStatus(now - std::chrono::seconds(18), ownPID()), false);
    auto summary = bus.readVirtualMemorySummary(now);
    EXPECT_TRUE(summary.isZentoMerloRunning);
    EXPECT_EQ(summary.physicalTotalBytes, 32'000'000'000);
    EXPECT_EQ(summary.swapTotalBytes, 4'000'000LL * 1024); // the kernel's larger figures
    EXPECT_EQ(summary.swapUsedBytes, 3'000'000LL * 1024);
    EXPECT_EQ(summary.swapFileCount, 3);
    EXPECT_FALSE(summary.swapEncrypted);
    EXPECT_EQ(summary.pressureLevel, "warning");
    EXPECT_EQ(summary.diskPoolNames, std::vector<std::string>{"Pool1"});
    EXPECT_EQ(summary.frozenPIDs, (std::vector<std::int32_t>{11, 12}));
    EXPECT_EQ(summary.compactBadgeText(), "Pool 64.00 GB + Swap 3.07 GB");
    EXPECT_TRUE(bus.readVirtualMemorySummary(now - std::chrono::seconds(36)).isZentoMerloRunning);

    auto zeroTotal = merloStatus(now, ownPID());
    zeroTotal.physicalTotalBytes = 0;
    bus.publishMerloStatus(zeroTotal, false);
    EXPECT_EQ(bus.readVirtualMemorySummary(now).physicalTotalBytes, 16'000'000LL * 1024);

    bus.publishMerloStatus(ZentoMerloLiveStatus(merloStatus(now, ownPID())), false);
    summary = bus.readVirtualMemorySummary(now + std::chrono::milliseconds(18'500));
    EXPECT_FALSE(summary.isZentoMerloRunning);
    EXPECT_EQ(summary.swapFileCount, 0);
    EXPECT_EQ(summary.activeDiskPoolCount, 0);

    bus.publishMerloStatus(merloStatus(now, reapedChildPID()), false);
    EXPECT_FALSE(bus.readVirtualMemorySummary(now).isZentoMerloRunning);
}

} // namespace
