#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zentokit {

// The merged memory picture: the kernel's figures, plus ZentoMerlo's pools,
// disks and frozen applications when ZentoMerlo publishes. In memory only.
// Every byte sum below stops at the ends of the 64-bit range: the operands
// come from another application's file.
struct ZentoVirtualMemorySummary {
    std::int64_t physicalTotalBytes = 0;
    std::int64_t physicalUsedBytes = 0;
    std::int64_t compressedBytes = 0;
    std::int64_t swapTotalBytes = 0;
    std::int64_t swapUsedBytes = 0;
    std::int64_t swapFileCount = 0;
    bool swapEncrypted = false;
    std::string pressureLevel = "normal";
    bool isZentoMerloRunning = false;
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

    bool isZentoMerloVirtualExpansionActive() const;
    bool isAnyVirtualMemoryActive() const;
    bool isSwapActive() const;
    std::int64_t totalZentoMerloVirtualCapacityBytes() const;
    // A RAM disk counts at its full size as allocated and as used; swap counts
    // as allocated with the larger of its total and its use.
    std::int64_t totalVirtualAllocatedBytes() const;
    std::int64_t totalVirtualUsedBytes() const;
    std::int64_t totalEffectiveMemoryCapacityBytes() const;
    std::int64_t totalEffectiveUsedBytes() const;
    double physicalUsedPercent() const;
    double swapUsedPercent() const;
    double virtualUsedPercent() const;
    // "2.15 GB / 68.29 GB", or "0 B" with nothing allocated.
    std::string virtualSpaceUsageText() const;
    // "2.1G", "500M", "150G"; with nothing used the allocated size ("12G", "8.0G").
    std::string compactVirtualUsedToken() const;
    // The pill's text, English only: "Pool 64.00 GB + Swap 2.15 GB".
    std::string compactBadgeText() const;

    bool operator==(const ZentoVirtualMemorySummary&) const = default;
};

} // namespace zentokit
