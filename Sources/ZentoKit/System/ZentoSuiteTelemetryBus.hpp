#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/DistributedNotificationCenter.hpp"
#include "Platform/VirtualMemorySources.hpp"
#include "ZentoKit/System/ZentoDravoLiveStatus.hpp"
#include "ZentoKit/System/ZentoFenraLiveStatus.hpp"
#include "ZentoKit/System/ZentoLiveActivityTile.hpp"
#include "ZentoKit/System/ZentoLodriLiveStatus.hpp"
#include "ZentoKit/System/ZentoLumethLiveStatus.hpp"
#include "ZentoKit/System/ZentoMerloLiveStatus.hpp"
#include "ZentoKit/System/ZentoSuiteApp.hpp"
#include "ZentoKit/System/ZentoThivoLiveStatus.hpp"
#include "ZentoKit/System/ZentoVirtualMemorySummary.hpp"
#include "ZentoKit/System/ZentoVordaLiveStatus.hpp"

namespace zentokit {

// The suite's live-status board: seven applications publish one status file
// each, any application publishes one tile, and any application reads back
// the fresh ones. Files are the only shared state (atomic replaces, no locks);
// a distributed notification tells peers that something changed. Nothing here
// reports an error: writes fail silently and reads give no value.
class ZentoSuiteTelemetryBus {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using Observation = platform::DistributedNotificationCenter::Observation;

    static constexpr std::string_view telemetryUpdatedNotification = "com.kelvane.suite.telemetryUpdated";
    static constexpr std::string_view lumethDockHoverNotification = "com.kelvane.suite.lumethDockHover";
    // A status or tile file larger than this counts as unreadable.
    static constexpr std::uintmax_t maximumFileBytes = 1024 * 1024;
    // How old ZentoMerlo's status may be for the memory summary to use it.
    static constexpr double merloSummaryMaxAgeSeconds = 18;

    // The base is the given folder unchanged, or
    // <application support>/Kelvane/SuiteTelemetry. Creates nothing on disk.
    explicit ZentoSuiteTelemetryBus(std::optional<std::filesystem::path> baseDirectory = std::nullopt,
                                    platform::VirtualMemorySources memorySources = platform::VirtualMemorySources());

    // The bus on the user's folder, built on first use.
    static ZentoSuiteTelemetryBus& shared();

    const std::filesystem::path& baseDirectory() const { return baseDirectory_; }

    void publishMerloStatus(const ZentoMerloLiveStatus& status, bool notifyPeers) const;
    void publishThivoStatus(const ZentoThivoLiveStatus& status) const;
    void publishDravoStatus(const ZentoDravoLiveStatus& status) const;
    void publishFenraStatus(const ZentoFenraLiveStatus& status, bool notifyPeers) const;
    void publishLodriStatus(const ZentoLodriLiveStatus& status, bool notifyPeers) const;
    void publishLumethStatus(const ZentoLumethLiveStatus& status, bool notifyPeers) const;
    void publishVordaStatus(const ZentoVordaLiveStatus& status, bool notifyPeers) const;

    std::optional<ZentoMerloLiveStatus> readMerloStatus(TimePoint now, double maxAgeSeconds) const;
    std::optional<ZentoThivoLiveStatus> readThivoStatus(TimePoint now, double maxAgeSeconds) const;
    std::optional<ZentoDravoLiveStatus> readDravoStatus(TimePoint now, double maxAgeSeconds) const;
    std::optional<ZentoFenraLiveStatus> readFenraStatus(TimePoint now, double maxAgeSeconds) const;
    std::optional<ZentoLodriLiveStatus> readLodriStatus(TimePoint now, double maxAgeSeconds) const;
    std::optional<ZentoLumethLiveStatus> readLumethStatus(TimePoint now, double maxAgeSeconds) const;
    std::optional<ZentoVordaLiveStatus> readVordaStatus(TimePoint now, double maxAgeSeconds) const;

    // Removes the status file of one of the seven producers; others: nothing.
    void clearStatus(ZentoSuiteApp app) const;

    void publishLiveTile(const ZentoLiveActivityTile& tile, bool notifyPeers) const;
    void clearLiveTile(ZentoSuiteApp app) const;
    // The fresh tiles: higher priority first, then newer first, then listing order.
    std::vector<ZentoLiveActivityTile> readLiveTiles(TimePoint now, double maxAgeSeconds) const;

    // The kernel's memory figures merged with a fresh ZentoMerlo status, or
    // with a scan of ZentoMerlo's mounted sparse disks when there is none.
    ZentoVirtualMemorySummary readVirtualMemorySummary(TimePoint now) const;

    // The handler runs on the main executor, one task per notification.
    static Observation observeTelemetryUpdates(std::function<void()> handler);
    // Posts the target as the notification's object, "none" without one.
    static void postLumethDockHoverTarget(const std::optional<std::string>& target);
    // The handler gets "mini" or "studio", or no value for anything else.
    static Observation observeLumethDockHover(std::function<void(std::optional<std::string>)> handler);

    // "mini" or "studio" when the dragged frame's centre lies in that target
    // or covers at least 22 % of the dragged frame's own area; mini first.
    static std::optional<std::string> detectDockDropTarget(const ZentoScreenRect& draggedFrame,
                                                           const std::optional<ZentoScreenRect>& miniFrame,
                                                           const std::optional<ZentoScreenRect>& studioFrame);

    // Signal 0 to `pid` succeeds or fails only for lack of permission; 0 and
    // below are never alive.
    static bool isPIDAlive(std::int32_t pid);

    struct SparseDiskScan {
        std::int64_t count = 0;
        std::int64_t totalCapacityBytes = 0;
        std::int64_t usedBytes = 0;
        std::vector<std::string> names;
    };
    // ZentoMerlo's sparse bundles that are mounted under the mount root.
    SparseDiskScan detectMountedZentoMerloSparseDisks() const;

private:
    std::filesystem::path statusFilePath(ZentoSuiteApp producer) const;
    std::filesystem::path tilesDirectory() const;

    std::filesystem::path baseDirectory_;
    platform::VirtualMemorySources memorySources_;
};

} // namespace zentokit
