/*
 * Converts between the system clock's time points and ISO 8601 text. Writing splits a time into a
 * calendar day and a time of day in UTC. Reading works by fixed positions: digits and separators
 * are checked first, then field ranges, then the zone, and a failure at any step gives no value.
 */
#include "Platform/Iso8601.hpp"

#include <cstdio>

namespace platform::iso8601 {

namespace {

using namespace std::chrono;

// Stores the digits read so far in `value` even when a later character fails, so callers must use
// it only after a true result.
bool readDigits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size()) {
        return false;
    }
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return true;
}

bool hasChar(std::string_view text, std::size_t at, char expected) {
    return at < text.size() && text[at] == expected;
}

} // namespace

std::string format(TimePoint time) {
    // floor rounds towards the past, also before 1970: half a second before the epoch becomes
    // 23:59:59 of the previous day, where a plain cast would give 00:00:00.
    const auto seconds = floor<std::chrono::seconds>(time);
    const auto day = floor<days>(seconds);
    const year_month_day date{day};
    const hh_mm_ss clock{seconds - day};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return buffer;
}

std::string formatWithMilliseconds(TimePoint time) {
    const auto milliseconds = floor<std::chrono::milliseconds>(time);
    const auto fraction = (milliseconds - floor<std::chrono::seconds>(milliseconds)).count();
    std::string text = format(time);
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, ".%03d", static_cast<int>(fraction));
    // The last character is the "Z", so the fraction goes in just before it.
    text.insert(text.size() - 1, buffer);
    return text;
}

std::optional<TimePoint> parse(std::string_view text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!readDigits(text, 0, 4, y) || !hasChar(text, 4, '-') || !readDigits(text, 5, 2, mo) ||
        !hasChar(text, 7, '-') || !readDigits(text, 8, 2, d) || !hasChar(text, 10, 'T') ||
        !readDigits(text, 11, 2, h) || !hasChar(text, 13, ':') || !readDigits(text, 14, 2, mi) ||
        !hasChar(text, 16, ':') || !readDigits(text, 17, 2, s)) {
        return std::nullopt;
    }
    if (h > 23 || mi > 59 || s > 59) {
        return std::nullopt;
    }
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!date.ok()) {
        return std::nullopt;
    }

    int offsetMinutes = 0;
    // The seconds were read from positions 17 and 18, so the text has at least 19 characters and
    // substr cannot throw.
    const std::string_view zone = text.substr(19);
    if (zone == "Z") {
        offsetMinutes = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int oh = 0, om = 0;
        if (!readDigits(zone, 1, 2, oh) || !readDigits(zone, 4, 2, om) || oh > 23 || om > 59) {
            return std::nullopt;
        }
        // "-05:30" gives -330.
        offsetMinutes = (zone[0] == '-' ? -1 : 1) * (oh * 60 + om);
    } else {
        return std::nullopt;
    }

    // Subtracting the offset turns local time into UTC: 12:00 at +02:00 is 10:00Z.
    const sys_seconds utc = sys_days{date} + hours{h} + minutes{mi} + seconds{s} - minutes{offsetMinutes};
    // The clock counts nanoseconds in 64 bits: a date it cannot hold (before
    // 1677 or after 2262) is out of range as well, rather than overflowing.
    if (utc < ceil<seconds>(TimePoint::min()) || utc > floor<seconds>(TimePoint::max())) {
        return std::nullopt;
    }
    return time_point_cast<TimePoint::duration>(utc);
}

} // namespace platform::iso8601
