#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace platform::iso8601 {

using TimePoint = std::chrono::system_clock::time_point;

// "2026-12-14T05:41:55Z": UTC, whole seconds (a fraction is dropped, not rounded).
std::string format(TimePoint time);

// "2026-12-14T05:41:55.123Z": UTC with milliseconds (truncated, not rounded).
std::string formatWithMilliseconds(TimePoint time);

// Reads "YYYY-MM-DDTHH:MM:SS" followed by "Z" or a "+HH:MM" / "-HH:MM" offset.
// Everything else — fractions, a missing zone, out-of-range fields, a date the
// clock cannot hold, trailing text — gives no value.
std::optional<TimePoint> parse(std::string_view text);

} // namespace platform::iso8601
