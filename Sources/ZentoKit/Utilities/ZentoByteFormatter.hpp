#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zentokit {

// Short display strings for sizes, savings, durations and rates, in decimal
// (1,000-based) units. Numbers always use "." as the decimal separator and
// round as C's printf does, whatever the user's locale.
struct ZentoByteFormatter {
    // "999 B", "1.5 KB", "1000.0 KB" (the unit is chosen before rounding),
    // "1.23 GB", "2.00 TB"; a negative count counts as 0.
    static std::string format(std::int64_t byteCount);
    // (original - optimized) / original * 100; 0 when original is not positive.
    static double savingsPercent(std::int64_t original, std::int64_t optimized);
    // "MM:SS" below an hour, "H:MM:SS" from an hour on, rounded to the nearest
    // second (halves away from zero); negative and not-a-number count as 0.
    static std::string formatDuration(double seconds);
    // "999 B/s", "1.5 KB/s", "12.0 MB/s", "2.50 GB/s"; negative and
    // not-a-number rates count as 0.
    static std::string formatRate(double bytesPerSecond);
    // The text quoted for a CSV cell, with a leading "'" when it starts with a
    // character a spreadsheet would run as a formula.
    static std::string csvSafeField(std::string_view text);
};

} // namespace zentokit
