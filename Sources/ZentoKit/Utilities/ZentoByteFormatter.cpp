/*
 * Turns raw numbers into display text. Sizes and rates pick a unit by comparing the unrounded
 * value with decimal limits, then divide and hand the quotient to one locale-free helper.
 * Durations are rounded to whole seconds before being split into fields. The CSV quoting stands
 * apart and shares nothing with the number code.
 */
#include "ZentoKit/Utilities/ZentoByteFormatter.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace zentokit {

namespace {

constexpr double kKilo = 1e3;
constexpr double kMega = 1e6;
constexpr double kGiga = 1e9;
constexpr double kTera = 1e12;

// printf's "%.Nf" without the locale: to_chars rounds the exact binary value
// to nearest, ties to even, as glibc's printf does.
std::string fixed(double value, int decimals) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // A value too long for the buffer, such as a rate near 1e300, makes to_chars fail and is shown
    // as "inf" instead of a cut-off number.
    return error == std::errc{} ? std::string(buffer, end) : std::string("inf");
}

// Appended, not "0" + a temporary: GCC 12 warns falsely of an overlapping copy there.
std::string twoDigits(std::int64_t value) { return std::string(value < 10 ? "0" : "").append(std::to_string(value)); }

} // namespace

std::string ZentoByteFormatter::format(std::int64_t byteCount) {
    if (byteCount < 1000) {
        return std::to_string(byteCount < 0 ? 0 : byteCount) + " B";
    }
    const auto count = static_cast<double>(byteCount);
    // The limits are compared as integers, so they are exact: 999999 stays here, becomes 999.999
    // and prints as "1000.0 KB".
    if (byteCount < 1000000) {
        return fixed(count / kKilo, 1) + " KB";
    }
    if (byteCount < 1000000000) {
        return fixed(count / kMega, 1) + " MB";
    }
    if (byteCount < 1000000000000) {
        return fixed(count / kGiga, 2) + " GB";
    }
    return fixed(count / kTera, 2) + " TB";
}

double ZentoByteFormatter::savingsPercent(std::int64_t original, std::int64_t optimized) {
    if (original <= 0) {
        return 0;
    }
    // Both counts become doubles before the subtraction, which therefore cannot overflow an
    // integer. Growth gives a negative result: 100 to 150 is -50.
    return (static_cast<double>(original) - static_cast<double>(optimized)) / static_cast<double>(original) * 100;
}

std::string ZentoByteFormatter::formatDuration(double seconds) {
    double rounded = std::round(seconds);
    // Not-a-number and negative durations show as zero; absurdly large ones are
    // clamped instead of overflowing.
    std::int64_t total = 0;
    if (rounded > 0) {
        // Converting a double beyond the 64-bit range is undefined, so the cut-off sits just under
        // 2^63 and infinity takes the clamped branch too.
        total = rounded >= 9.2e18 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(rounded);
    }
    // 3725 seconds give 1, 2 and 5, shown as "1:02:05"; 59.6 was already rounded to 60 and shows
    // as "01:00".
    const std::int64_t hours = total / 3600;
    const std::int64_t minutes = total % 3600 / 60;
    const std::int64_t secs = total % 60;
    if (hours == 0) {
        return twoDigits(minutes) + ":" + twoDigits(secs);
    }
    return std::to_string(hours) + ":" + twoDigits(minutes) + ":" + twoDigits(secs);
}

std::string ZentoByteFormatter::formatRate(double bytesPerSecond) {
    double rate = std::isnan(bytesPerSecond) || bytesPerSecond < 0 ? 0 : bytesPerSecond;
    if (rate < kKilo) {
        return std::to_string(static_cast<std::int64_t>(std::round(rate))) + " B/s";
    }
    if (rate < kMega) {
        return fixed(rate / kKilo, 1) + " KB/s";
    }
    if (rate < kGiga) {
        return fixed(rate / kMega, 1) + " MB/s";
    }
    // The largest rate unit, so 5e12 reads "5000.00 GB/s".
    return fixed(rate / kGiga, 2) + " GB/s";
}

std::string ZentoByteFormatter::csvSafeField(std::string_view text) {
    std::string result = "\"";
    if (!text.empty()) {
        // The apostrophe goes inside the quotes, as part of the cell text: =1 becomes "'=1". Only
        // the first character decides.
        switch (text.front()) {
        case '=': case '+': case '-': case '@': case '\t': case '\r':
            result += '\'';
            break;
        default:
            break;
        }
    }
    for (char c : text) {
        result += c;
        // A quote within a quoted CSV field is written twice, otherwise it would end the field
        // early.
        if (c == '"') {
            result += '"';
        }
    }
    return result + "\"";
}

} // namespace zentokit
