/*
 * Shares live status records and activity tiles between processes as small JSON files in one
 * folder, with distributed notifications as a hint to read again. Publishers encode a record,
 * replace its file and may then notify; readers take a size-limited file, decode it and drop it
 * when its own timestamp check fails. Failures on either side stay silent and show up merely as
 * absent data. The memory summary joins kernel figures with ZentoMerlo's record, or scans mounted
 * disk bundles when there is no fresh record. Dock helpers pass hover targets around and decide
 * where a dragged frame lands.
 */
#include "ZentoKit/System/ZentoSuiteTelemetryBus.hpp"

#include "ZentoKit/System/LiveRecordFields.hpp"

#include "Platform/AtomicFile.hpp"
#include "Platform/MainExecutor.hpp"
#include "Platform/Paths.hpp"
#include "Platform/ProcessTree.hpp"
#include "Platform/ReadFile.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <system_error>

namespace zentokit {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTilesFolder = "LiveTiles";
// The least part of the dragged frame's own area that must lie over a target when its centre does
// not.
constexpr double kDockOverlapShare = 0.22;

// The seven producers and their files.
std::optional<std::string> statusFileName(ZentoSuiteApp app) {
    switch (app) {
    case ZentoSuiteApp::zentoMerlo:
    case ZentoSuiteApp::zentoThivo:
    case ZentoSuiteApp::zentoDravo:
    case ZentoSuiteApp::zentoFenra:
    case ZentoSuiteApp::zentoLodri:
    case ZentoSuiteApp::zentoLumeth:
    case ZentoSuiteApp::zentoVorda:
        return lowercasedKey(app) + "-live.json";
    // Other applications have no status file, and clearStatus depends on this empty answer to
    // leave the folder alone.
    default:
        return std::nullopt;
    }
}

// Publishing fails silently: a record that cannot be encoded (a non-finite
// number) is not written, a folder or file that cannot be written is left.
template <typename Record> void writeRecord(const fs::path& path, const Record& record) {
    // Encoding is finished in memory before the file is touched, so a record that fails to encode
    // leaves the previous file whole.
    std::string bytes;
    try {
        // dump also throws on text that is not valid UTF-8.
        bytes = nlohmann::json(record).dump();
    } catch (const nlohmann::json::exception&) {
        return;
    }
    try {
        platform::writeFileAtomically(path, bytes);
    } catch (const std::exception&) {
        // Peers keep the previous file; the bus reports nothing.
    }
}

// A huge file, a FIFO or a device under a status file's name costs nothing.
std::optional<std::string> readSmallFile(const fs::path& path) {
    // The size limit is handed to the reader, and whatever it does not report as read becomes an
    // empty result here.
    auto stored = platform::readStoredFile(path, ZentoSuiteTelemetryBus::maximumFileBytes);
    if (!stored.isRead()) return std::nullopt;
    return std::move(stored.bytes);
}

template <typename Record> std::optional<Record> decodeFile(const fs::path& path) {
    const auto text = readSmallFile(path);
    if (!text) return std::nullopt;
    // Covers both malformed JSON and well-formed JSON that does not fit the record type.
    try {
        return nlohmann::json::parse(*text).get<Record>();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// Freshness is judged by the record itself against the caller's clock, not by the file's
// modification time. Missing, unreadable, malformed and stale files all give the same empty
// result.
template <typename Record> std::optional<Record> readFresh(const fs::path& path, std::chrono::system_clock::time_point now,
                                                           double maxAgeSeconds) {
    auto record = decodeFile<Record>(path);
    if (!record || !record->isFresh(now, maxAgeSeconds)) return std::nullopt;
    return record;
}

void postUpdated() { platform::DistributedNotificationCenter::post(ZentoSuiteTelemetryBus::telemetryUpdatedNotification); }

struct Rect {
    double minX, minY, maxX, maxY;
};

// Puts the corners in order, because a rectangle may have a negative size: x 10 with width -4
// becomes minX 6 and maxX 10.
Rect standardized(const ZentoScreenRect& r) {
    const double x2 = r.x + r.width;
    const double y2 = r.y + r.height;
    return {std::min(r.x, x2), std::min(r.y, y2), std::max(r.x, x2), std::max(r.y, y2)};
}

// Decides whether a drop counts for one target: the dragged centre lies inside it, or enough of
// the dragged frame covers it.
bool wins(const ZentoScreenRect& dragged, const ZentoScreenRect& target) {
    // Sizes are compared by magnitude so that negative ones pass, and the negated form also turns
    // NaN sizes away. It further keeps the dragged area above zero for the division below.
    if (!(std::abs(dragged.width) > 1 && std::abs(dragged.height) > 1 && std::abs(target.width) > 1 &&
          std::abs(target.height) > 1)) {
        return false;
    }
    const Rect d = standardized(dragged);
    const Rect t = standardized(target);
    const double centreX = (d.minX + d.maxX) / 2;
    const double centreY = (d.minY + d.maxY) / 2;
    // The far edges are excluded, so a centre exactly on the border shared by two adjacent targets
    // belongs to just one of them.
    if (centreX >= t.minX && centreX < t.maxX && centreY >= t.minY && centreY < t.maxY) return true;
    const double width = std::min(d.maxX, t.maxX) - std::max(d.minX, t.minX);
    const double height = std::min(d.maxY, t.maxY) - std::max(d.minY, t.minY);
    // Without this check, frames apart on both axes would multiply two negative lengths into a
    // positive overlap.
    if (!(width > 0 && height > 0)) return false;
    const double draggedArea = (d.maxX - d.minX) * (d.maxY - d.minY);
    // For a 100 by 100 dragged frame, an overlap of 30 by 100 gives 0.30 and wins, while 20 by 100
    // gives 0.20 and does not. The target's own size plays no part in the ratio.
    return width * height / draggedArea >= kDockOverlapShare;
}

} // namespace

ZentoSuiteTelemetryBus::ZentoSuiteTelemetryBus(std::optional<fs::path> baseDirectory,
                                               platform::VirtualMemorySources memorySources)
    : baseDirectory_(baseDirectory.value_or(platform::Paths::applicationSupport() / "Kelvane" / "SuiteTelemetry")),
      memorySources_(std::move(memorySources)) {}

ZentoSuiteTelemetryBus& ZentoSuiteTelemetryBus::shared() {
    // The object is never deleted, so code that runs during static destruction can still use it.
    static ZentoSuiteTelemetryBus* bus = new ZentoSuiteTelemetryBus();
    return *bus;
}

// For an application without a status file the result is the base folder itself, so check for one
// before writing or removing.
fs::path ZentoSuiteTelemetryBus::statusFilePath(ZentoSuiteApp producer) const {
    return baseDirectory_ / statusFileName(producer).value_or(std::string());
}

fs::path ZentoSuiteTelemetryBus::tilesDirectory() const { return baseDirectory_ / kTilesFolder; }

// The notification follows the write, so that a peer reading in response to it finds the new
// record in place.
void ZentoSuiteTelemetryBus::publishMerloStatus(const ZentoMerloLiveStatus& status, bool notifyPeers) const {
    writeRecord(statusFilePath(ZentoSuiteApp::zentoMerlo), status);
    if (notifyPeers) postUpdated();
}

// Sends no notification, unlike the publishers with a notifyPeers flag; readers see the record the
// next time they look.
void ZentoSuiteTelemetryBus::publishThivoStatus(const ZentoThivoLiveStatus& status) const {
    writeRecord(statusFilePath(ZentoSuiteApp::zentoThivo), status);
}

void ZentoSuiteTelemetryBus::publishDravoStatus(const ZentoDravoLiveStatus& status) const {
    writeRecord(statusFilePath(ZentoSuiteApp::zentoDravo), status);
}

void ZentoSuiteTelemetryBus::publishFenraStatus(const ZentoFenraLiveStatus& status, bool notifyPeers) const {
    writeRecord(statusFilePath(ZentoSuiteApp::zentoFenra), status);
    if (notifyPeers) postUpdated();
}

void ZentoSuiteTelemetryBus::publishLodriStatus(const ZentoLodriLiveStatus& status, bool notifyPeers) const {
    writeRecord(statusFilePath(ZentoSuiteApp::zentoLodri), status);
    if (notifyPeers) postUpdated();
}

void ZentoSuiteTelemetryBus::publishLumethStatus(const ZentoLumethLiveStatus& status, bool notifyPeers) const {
    writeRecord(statusFilePath(ZentoSuiteApp::zentoLumeth), status);
    if (notifyPeers) postUpdated();
}

void ZentoSuiteTelemetryBus::publishVordaStatus(const ZentoVordaLiveStatus& status, bool notifyPeers) const {
    writeRecord(statusFilePath(ZentoSuiteApp::zentoVorda), status);
    if (notifyPeers) postUpdated();
}

std::optional<ZentoMerloLiveStatus> ZentoSuiteTelemetryBus::readMerloStatus(TimePoint now, double maxAgeSeconds) const {
    return readFresh<ZentoMerloLiveStatus>(statusFilePath(ZentoSuiteApp::zentoMerlo), now, maxAgeSeconds);
}

std::optional<ZentoThivoLiveStatus> ZentoSuiteTelemetryBus::readThivoStatus(TimePoint now, double maxAgeSeconds) const {
    return readFresh<ZentoThivoLiveStatus>(statusFilePath(ZentoSuiteApp::zentoThivo), now, maxAgeSeconds);
}

std::optional<ZentoDravoLiveStatus> ZentoSuiteTelemetryBus::readDravoStatus(TimePoint now, double maxAgeSeconds) const {
    return readFresh<ZentoDravoLiveStatus>(statusFilePath(ZentoSuiteApp::zentoDravo), now, maxAgeSeconds);
}

std::optional<ZentoFenraLiveStatus> ZentoSuiteTelemetryBus::readFenraStatus(TimePoint now, double maxAgeSeconds) const {
    return readFresh<ZentoFenraLiveStatus>(statusFilePath(ZentoSuiteApp::zentoFenra), now, maxAgeSeconds);
}

std::optional<ZentoLodriLiveStatus> ZentoSuiteTelemetryBus::readLodriStatus(TimePoint now, double maxAgeSeconds) const {
    return readFresh<ZentoLodriLiveStatus>(statusFilePath(ZentoSuiteApp::zentoLodri), now, maxAgeSeconds);
}

std::optional<ZentoLumethLiveStatus> ZentoSuiteTelemetryBus::readLumethStatus(TimePoint now, double maxAgeSeconds) const {
    return readFresh<ZentoLumethLiveStatus>(statusFilePath(ZentoSuiteApp::zentoLumeth), now, maxAgeSeconds);
}

std::optional<ZentoVordaLiveStatus> ZentoSuiteTelemetryBus::readVordaStatus(TimePoint now, double maxAgeSeconds) const {
    return readFresh<ZentoVordaLiveStatus>(statusFilePath(ZentoSuiteApp::zentoVorda), now, maxAgeSeconds);
}

// Posts nothing, so peers notice the removal at their next read.
void ZentoSuiteTelemetryBus::clearStatus(ZentoSuiteApp app) const {
    // Without this check the path would be the base folder, and fs::remove deletes a folder when
    // it is empty.
    if (!statusFileName(app)) return;
    std::error_code ignored; // no such file is no failure worth telling
    fs::remove(statusFilePath(app), ignored);
}

void ZentoSuiteTelemetryBus::publishLiveTile(const ZentoLiveActivityTile& tile, bool notifyPeers) const {
    // Encoded here rather than through writeRecord, because an encoding failure must also suppress
    // the notification and writeRecord does not report one.
    std::string bytes;
    try {
        bytes = nlohmann::json(tile).dump();
    } catch (const nlohmann::json::exception&) {
        return; // nothing written, nobody told
    }
    try {
        // The file is named after the application, so each one has at most one tile and a new tile
        // replaces the last.
        platform::writeFileAtomically(tilesDirectory() / (lowercasedKey(tile.app) + ".json"), bytes);
    } catch (const std::exception&) {
        // Silently: the board keeps the previous tile.
    }
    if (notifyPeers) postUpdated();
}

void ZentoSuiteTelemetryBus::clearLiveTile(ZentoSuiteApp app) const {
    std::error_code ignored;
    fs::remove(tilesDirectory() / (lowercasedKey(app) + ".json"), ignored);
}

std::vector<ZentoLiveActivityTile> ZentoSuiteTelemetryBus::readLiveTiles(TimePoint now, double maxAgeSeconds) const {
    std::vector<ZentoLiveActivityTile> tiles;
    std::error_code error;
    // A missing folder sets the error at construction and gives an empty list. An error while
    // advancing ends the loop but keeps the tiles gathered so far.
    for (fs::directory_iterator it(tilesDirectory(), error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        if (name.empty() || name.front() == '.') continue;
        // The extension is compared in lowercase, so a name ending in ".JSON" is read too.
        if (platform::asciiLowercased(path.extension().string()) != ".json") continue;
        if (auto tile = readFresh<ZentoLiveActivityTile>(path, now, maxAgeSeconds)) tiles.push_back(std::move(*tile));
    }
    // Higher priority comes first, then the newer timestamp: priority 5 from a minute ago precedes
    // priority 3 from now. Tiles equal in both keep the order of the folder listing.
    std::stable_sort(tiles.begin(), tiles.end(), [](const ZentoLiveActivityTile& a, const ZentoLiveActivityTile& b) {
        if (a.priority != b.priority) return a.priority > b.priority;
        return a.timestamp > b.timestamp;
    });
    return tiles;
}

ZentoSuiteTelemetryBus::Observation ZentoSuiteTelemetryBus::observeTelemetryUpdates(std::function<void()> handler) {
    // The posted task holds its own share of the handler, so one already queued still runs after
    // the observation is gone. Whatever the handler captures must stay valid for that long.
    auto shared = std::make_shared<std::function<void()>>(std::move(handler));
    return platform::DistributedNotificationCenter::observe(
        std::string(telemetryUpdatedNotification), [shared](const platform::DistributedNotificationCenter::Notification&) {
            platform::MainExecutor::shared().post([shared] { (*shared)(); });
        });
}

void ZentoSuiteTelemetryBus::postLumethDockHoverTarget(const std::optional<std::string>& target) {
    // An absent target travels as the text "none", which the observer turns back into an empty
    // value.
    platform::DistributedNotificationCenter::post(lumethDockHoverNotification, target.value_or("none"));
}

ZentoSuiteTelemetryBus::Observation
ZentoSuiteTelemetryBus::observeLumethDockHover(std::function<void(std::optional<std::string>)> handler) {
    auto shared = std::make_shared<std::function<void(std::optional<std::string>)>>(std::move(handler));
    return platform::DistributedNotificationCenter::observe(
        std::string(lumethDockHoverNotification),
        [shared](const platform::DistributedNotificationCenter::Notification& notification) {
            std::optional<std::string> target;
            // Just the two known names are let through; "none" and unexpected text both reach the
            // handler as an empty target.
            if (notification.object == "mini" || notification.object == "studio") target = notification.object;
            // The target is copied into the task because the notification is only borrowed for the
            // length of this callback.
            platform::MainExecutor::shared().post([shared, target] { (*shared)(target); });
        });
}

std::optional<std::string> ZentoSuiteTelemetryBus::detectDockDropTarget(const ZentoScreenRect& draggedFrame,
                                                                        const std::optional<ZentoScreenRect>& miniFrame,
                                                                        const std::optional<ZentoScreenRect>& studioFrame) {
    // The mini frame is tested first, so it takes the drop when both frames qualify, even if the
    // studio frame is covered more.
    if (miniFrame && wins(draggedFrame, *miniFrame)) return "mini";
    if (studioFrame && wins(draggedFrame, *studioFrame)) return "studio";
    return std::nullopt;
}

// Gathers candidate bundles from the default pool folder and, where configured, a custom one, then
// counts those that have a mounted volume. Bundle names are unique across both folders, the
// default folder coming first.
ZentoSuiteTelemetryBus::SparseDiskScan ZentoSuiteTelemetryBus::detectMountedZentoMerloSparseDisks() const {
    const auto& roots = memorySources_.roots();
    std::vector<fs::path> poolFolders{roots.caches / "ZentoMerlo" / "Pools"};
    std::error_code error;
    if (!roots.applicationSupport.empty() && fs::is_directory(roots.applicationSupport, error)) {
        // ZentoMerlo's own settings: anything but an object with a non-blank
        // text "customPoolDirectory" adds no folder.
        if (const auto text = readSmallFile(roots.applicationSupport / "ZentoMerlo" / "config.json")) {
            try {
                const auto config = nlohmann::json::parse(*text);
                if (config.is_object()) {
                    const auto member = config.find("customPoolDirectory");
                    if (member != config.end() && member->is_string()) {
                        // Surrounding blanks are trimmed off before use, and a value of blanks
                        // alone adds no folder.
                        const auto folder = platform::trimmed(member->get<std::string>());
                        if (!folder.empty()) poolFolders.emplace_back(folder);
                    }
                }
            } catch (const nlohmann::json::exception&) {
            }
        }
    }

    SparseDiskScan scan;
    std::set<std::string> seen;
    for (const auto& folder : poolFolders) {
        // Each folder gets its own error code, so one that is missing or unreadable does not stop
        // the next from being scanned.
        std::error_code listing;
        for (fs::directory_iterator it(folder, listing), end; !listing && it != end; it.increment(listing)) {
            const fs::path& path = it->path();
            const std::string fileName = path.filename().string();
            if (fileName.empty() || fileName.front() == '.') continue;
            if (platform::asciiLowercased(path.extension().string()) != ".sparsebundle") continue;
            // The bundle's stem picks the mount point: "data.sparsebundle" is looked up at
            // mountRoot followed directly by "data". No separator is inserted, so mountRoot must
            // end with one.
            const std::string name = path.stem().string();
            // Marked before the mount test: a later folder's bundle of the same name is never examined.
            if (!seen.insert(name).second) continue;
            // Only a real mount point counts: a leftover empty folder at the
            // mount path lies on its parent's volume and would count that.
            const auto capacity = platform::VirtualMemorySources::mountedVolumeCapacity(roots.mountRoot + name);
            // An entry without a usable capacity adds neither to the count nor to the names, which
            // keeps the two in step.
            if (!capacity || capacity->total <= 0) continue;
            scan.count += 1;
            scan.totalCapacityBytes = suite::saturatingAdd(scan.totalCapacityBytes, capacity->total);
            // Used space is total minus available, so 100 with 30 available adds 70. Should
            // available exceed total, the volume adds 0 instead of lowering the sum.
            scan.usedBytes = suite::saturatingAdd(
                scan.usedBytes, std::max<std::int64_t>(0, suite::saturatingSubtract(capacity->total, capacity->available)));
            scan.names.push_back(name);
        }
    }
    return scan;
}

// Starts from the kernel's figures and overlays ZentoMerlo's fresh record on them. Without such a
// record, only the sparse disk fields are filled in, from a scan.
ZentoVirtualMemorySummary ZentoSuiteTelemetryBus::readVirtualMemorySummary(TimePoint now) const {
    const auto kernel = memorySources_.readKernelMemoryAndSwap();
    ZentoVirtualMemorySummary summary;
    summary.physicalTotalBytes = kernel.physicalTotal;
    summary.physicalUsedBytes = kernel.physicalUsed;
    summary.compressedBytes = kernel.compressed;
    summary.swapTotalBytes = kernel.swapTotal;
    summary.swapUsedBytes = kernel.swapUsed;
    summary.swapEncrypted = kernel.swapEncrypted;
    // The larger threshold is tested first: 4 and above is critical, 2 and 3 are warning, anything
    // lower is normal.
    summary.pressureLevel = kernel.pressureLevel >= 4 ? "critical" : kernel.pressureLevel >= 2 ? "warning" : "normal";

    const auto merlo = readMerloStatus(now, merloSummaryMaxAgeSeconds);
    if (!merlo) {
        // The pool, RAM disk and frozen application fields keep their defaults on this path, as
        // the scan knows nothing of them.
        const auto scan = detectMountedZentoMerloSparseDisks();
        summary.mountedSparseDiskCount = scan.count;
        summary.sparseDiskVirtualBytes = scan.totalCapacityBytes;
        summary.sparseDiskActualBytes = scan.usedBytes;
        summary.sparseDiskNames = scan.names;
        return summary;
    }
    // A figure of zero or less in the record counts as not reported, and the kernel's value stays.
    if (merlo->physicalTotalBytes > 0) summary.physicalTotalBytes = merlo->physicalTotalBytes;
    if (merlo->physicalUsedBytes > 0) summary.physicalUsedBytes = merlo->physicalUsedBytes;
    if (merlo->compressedBytes > 0) summary.compressedBytes = merlo->compressedBytes;
    // Swap takes the larger of the two readings: 1 GiB in the record against 2 GiB from the kernel
    // gives 2 GiB.
    summary.swapTotalBytes = std::max(merlo->swapTotalBytes, kernel.swapTotal);
    summary.swapUsedBytes = std::max(merlo->swapUsedBytes, kernel.swapUsed);
    summary.swapFileCount = merlo->swapFileCount;
    // From here on the record's values replace the kernel's or the defaults without comparison,
    // the pressure level included.
    summary.swapEncrypted = merlo->swapEncrypted;
    summary.pressureLevel = merlo->pressureLevel;
    // A fresh record is what counts as running here; no process is looked up.
    summary.isZentoMerloRunning = true;
    summary.activeDiskPoolCount = merlo->activeDiskPoolCount;
    summary.diskPoolVirtualBytes = merlo->diskPoolVirtualBytes;
    summary.diskPoolActualDiskBytes = merlo->diskPoolActualDiskBytes;
    summary.diskPoolNames = merlo->diskPoolNames;
    summary.mountedSparseDiskCount = merlo->mountedSparseDiskCount;
    summary.sparseDiskVirtualBytes = merlo->sparseDiskVirtualBytes;
    summary.sparseDiskActualBytes = merlo->sparseDiskActualBytes;
    summary.sparseDiskNames = merlo->sparseDiskNames;
    summary.mountedRAMDiskCount = merlo->mountedRAMDiskCount;
    summary.ramDiskTotalBytes = merlo->ramDiskTotalBytes;
    summary.ramDiskNames = merlo->ramDiskNames;
    summary.frozenAppCount = merlo->frozenAppCount;
    summary.frozenPIDs = merlo->frozenPIDs;
    summary.reclaimedFromFrozenBytes = merlo->reclaimedFromFrozenBytes;
    return summary;
}

// Signal 0 delivers nothing and just probes the process. A positive answer means the PID is in
// use, not that it still belongs to the same program, since systems reuse PIDs.
bool ZentoSuiteTelemetryBus::isPIDAlive(std::int32_t pid) { return platform::processAnswersSignalZero(pid); }

} // namespace zentokit
