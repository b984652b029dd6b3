#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zentokit {

// One memory-offload run of ZentoMerlo, as its live status carries it.
struct ZentoMerloOffloadLiveProgress {
    std::chrono::system_clock::time_point timestamp;
    bool isRunning = false;
    bool isCompletedSummary = false;
    std::int64_t stepIndex = 0;
    std::int64_t totalSteps = 1;
    double fractionCompleted = 0;
    std::string phaseTitleEN;
    std::string phaseTitleTR;
    std::string detailEN;
    std::string detailTR;
    std::int64_t allocatedBytes = 0;
    std::int64_t targetBytes = 0;
    std::vector<std::string> frozenAppNames;
    std::string livePressure;

    // Keeps at least one step and a fraction within 0...1 (NaN gives 0).
    // Decoding stores the file's values as they stand.
    static ZentoMerloOffloadLiveProgress make(ZentoMerloOffloadLiveProgress fields);

    bool operator==(const ZentoMerloOffloadLiveProgress&) const = default;
};

// ZentoMerlo's live status, the content of "zentomerlo-live.json".
struct ZentoMerloLiveStatus {
    std::chrono::system_clock::time_point timestamp;
    std::int32_t senderPID = 0;
    std::int64_t physicalTotalBytes = 0;
    std::int64_t physicalUsedBytes = 0;
    std::int64_t compressedBytes = 0;
    double usedPercent = 0;
    std::int64_t swapTotalBytes = 0;
    std::int64_t swapUsedBytes = 0;
    std::int64_t swapFileCount = 0;
    bool swapEncrypted = false;
    std::string pressureLevel;
    std::int64_t healthScore = 0;
    std::int64_t activeDiskPoolCount = 0;
    std::int64_t diskPoolVirtualBytes = 0;
    std::int64_t diskPoolActualDiskBytes = 0;
    std::vector<std::string> diskPoolNames;
    std::int64_t mountedSparseDiskCount = 0;
    std::int64_t sparseDiskVirtualBytes = 0;
    std::int64_t sparseDiskActualBytes = 0;
    std::vector<std::string> sparseDiskNames;
    std::int64_t mountedRAMDiskCount = 0;
    std::int64_t ramDiskTotalBytes = 0;
    std::vector<std::string> ramDiskNames;
    std::int64_t frozenAppCount = 0;
    std::vector<std::int32_t> frozenPIDs;
    std::int64_t reclaimedFromFrozenBytes = 0;
    std::optional<ZentoMerloOffloadLiveProgress> offloadProgress;

    bool isFresh(std::chrono::system_clock::time_point now, double maxAgeSeconds) const;
    bool hasVirtualDiskExpansion() const;
    // Pools and sparse disks, RAM disks not included; sums stop at the 64-bit limits.
    std::int64_t totalVirtualPoolCapacityBytes() const;
    std::int64_t totalVirtualDiskActualBytes() const;

    bool operator==(const ZentoMerloLiveStatus&) const = default;
};

void to_json(nlohmann::json& json, const ZentoMerloOffloadLiveProgress& progress);
void from_json(const nlohmann::json& json, ZentoMerloOffloadLiveProgress& progress);
void to_json(nlohmann::json& json, const ZentoMerloLiveStatus& status);
void from_json(const nlohmann::json& json, ZentoMerloLiveStatus& status);

} // namespace zentokit
