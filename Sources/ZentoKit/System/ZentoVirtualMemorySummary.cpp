/*
 * Derives totals, percentages and short display texts from the plain figures in the summary;
 * nothing is cached, so each call reflects the fields as they are. The capacity and use totals
 * build on one another, and the percentages and texts start from those totals or from the raw
 * fields. Byte sums go through saturatingAdd, because a plain signed addition that overflows is
 * undefined behaviour.
 */
#include "ZentoKit/System/ZentoVirtualMemorySummary.hpp"

#include "ZentoKit/System/LiveRecordFields.hpp"
#include "ZentoKit/Utilities/ZentoByteFormatter.hpp"

#include <algorithm>
#include <charconv>

namespace zentokit {

namespace {

using suite::saturatingAdd;

double percentOf(std::int64_t part, std::int64_t whole) {
    // A zero or negative whole gives 0 instead of a division by zero. Above that the result is
    // clamped: 3 of 2 would be 150 and is held to 100.
    if (whole <= 0) return 0;
    return suite::clampUnit(static_cast<double>(part) / static_cast<double>(whole) * 100, 0, 100);
}

// "%.<digits>f" followed by `unit`, in the C locale's manner whatever locale
// the host set (a Qt program sets the user's): to_chars never consults it.
std::string printed(double value, int digits, char unit) {
    char buffer[64];
    // One byte is held back for the unit, and the text's end is taken from the returned pointer
    // since to_chars writes no terminator.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::fixed, digits);
    *result.ptr = unit;
    return std::string(buffer, result.ptr + 1);
}

} // namespace

bool ZentoVirtualMemorySummary::isZentoMerloVirtualExpansionActive() const {
    return activeDiskPoolCount > 0 || mountedSparseDiskCount > 0 || mountedRAMDiskCount > 0;
}

// Swap counts here only once it is used, whereas isSwapActive also accepts swap that is present
// but empty: a total of 4 GB with 0 used gives false here, if nothing else is active, and true
// there.
bool ZentoVirtualMemorySummary::isAnyVirtualMemoryActive() const {
    return isZentoMerloVirtualExpansionActive() || swapUsedBytes > 0;
}

bool ZentoVirtualMemorySummary::isSwapActive() const { return swapUsedBytes > 0 || swapTotalBytes > 0; }

std::int64_t ZentoVirtualMemorySummary::totalZentoMerloVirtualCapacityBytes() const {
    return saturatingAdd(saturatingAdd(diskPoolVirtualBytes, sparseDiskVirtualBytes), ramDiskTotalBytes);
}

std::int64_t ZentoVirtualMemorySummary::totalVirtualAllocatedBytes() const {
    return saturatingAdd(totalZentoMerloVirtualCapacityBytes(), std::max(swapTotalBytes, swapUsedBytes));
}

std::int64_t ZentoVirtualMemorySummary::totalVirtualUsedBytes() const {
    return saturatingAdd(saturatingAdd(saturatingAdd(swapUsedBytes, diskPoolActualDiskBytes), sparseDiskActualBytes),
                         ramDiskTotalBytes);
}

std::int64_t ZentoVirtualMemorySummary::totalEffectiveMemoryCapacityBytes() const {
    return saturatingAdd(physicalTotalBytes, totalVirtualAllocatedBytes());
}

std::int64_t ZentoVirtualMemorySummary::totalEffectiveUsedBytes() const {
    return saturatingAdd(physicalUsedBytes, totalVirtualUsedBytes());
}

double ZentoVirtualMemorySummary::physicalUsedPercent() const { return percentOf(physicalUsedBytes, physicalTotalBytes); }

double ZentoVirtualMemorySummary::swapUsedPercent() const { return percentOf(swapUsedBytes, swapTotalBytes); }

double ZentoVirtualMemorySummary::virtualUsedPercent() const {
    // With a 64 GB pool occupying 2 GB on disk and 1 GB used of 4 GB swap, this is 3 of 68 GB,
    // about 4.4 %. A lone RAM disk reads 100 %, as its full size is on both sides.
    return percentOf(totalVirtualUsedBytes(), totalVirtualAllocatedBytes());
}

std::string ZentoVirtualMemorySummary::virtualSpaceUsageText() const {
    const std::int64_t allocated = totalVirtualAllocatedBytes();
    if (allocated < 1) return "0 B";
    return ZentoByteFormatter::format(totalVirtualUsedBytes()) + " / " + ZentoByteFormatter::format(allocated);
}

std::string ZentoVirtualMemorySummary::compactVirtualUsedToken() const {
    const std::int64_t used = totalVirtualUsedBytes();
    // The size picks unit and precision, in decimal steps: 12,300,000 bytes is below 1 G and
    // prints as "12M".
    if (used > 0) {
        const double g = static_cast<double>(used) / 1'000'000'000.0;
        if (g >= 100) return printed(g, 0, 'G');
        if (g >= 1) return printed(g, 1, 'G');
        return printed(static_cast<double>(used) / 1'000'000.0, 0, 'M');
    }
    const std::int64_t allocated = totalVirtualAllocatedBytes();
    if (allocated < 1) return "0G";
    const double g = static_cast<double>(allocated) / 1'000'000'000.0;
    return printed(g, g >= 10 ? 0 : 1, 'G');
}

std::string ZentoVirtualMemorySummary::compactBadgeText() const {
    std::vector<std::string> parts;
    if (activeDiskPoolCount >= 1) parts.push_back("Pool " + ZentoByteFormatter::format(diskPoolVirtualBytes));
    if (mountedSparseDiskCount >= 1) parts.push_back("vDisk " + ZentoByteFormatter::format(sparseDiskVirtualBytes));
    if (mountedRAMDiskCount >= 1) parts.push_back("RAMDisk " + ZentoByteFormatter::format(ramDiskTotalBytes));
    // Unused swap is named only when nothing else is: one active pool and an empty 4 GB swap give
    // the pool alone. With no parts at all the text is empty.
    if (swapUsedBytes >= 1) {
        parts.push_back("Swap " + ZentoByteFormatter::format(swapUsedBytes));
    } else if (parts.empty() && swapTotalBytes >= 1) {
        parts.push_back("Swap 0 B / " + ZentoByteFormatter::format(swapTotalBytes));
    }
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) text += " + ";
        text += part;
    }
    return text;
}

} // namespace zentokit
