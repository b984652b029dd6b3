#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Platform/UUID.hpp"

namespace zentoquarn {

// The level of a Laravel log entry. How a level is shown is the host's business.
enum class LogSeverity { debug, info, notice, warning, error, critical, alert, emergency };

inline constexpr LogSeverity kAllLogSeverities[] = {
    LogSeverity::debug, LogSeverity::info,     LogSeverity::notice, LogSeverity::warning,
    LogSeverity::error, LogSeverity::critical, LogSeverity::alert,  LogSeverity::emergency};

std::string_view rawValue(LogSeverity severity);
// Exact, case-sensitive lookup ("ERROR"); absent for anything else.
std::optional<LogSeverity> logSeverityFromRawValue(std::string_view raw);
// Lenient reading of a level name as a log writes it: any letter case, and
// `info` for a name that is not one of the eight.
LogSeverity parseLogSeverity(std::string_view text);
bool isErrorOrWorse(LogSeverity severity);

void to_json(nlohmann::json& json, LogSeverity severity);
void from_json(const nlohmann::json& json, LogSeverity& severity);

// One entry of a Laravel log file. Each parse gives fresh ids, so the same
// line read twice yields two different entries.
struct LogEntry {
    platform::UUID id;
    // The bracketed date and time exactly as written.
    std::string timestamp;
    std::string environment;
    LogSeverity level = LogSeverity::info;
    std::string message;
    // The lines after the header line, joined by LF; empty when there were none.
    std::string stackTrace;

    bool operator==(const LogEntry&) const = default;
};

} // namespace zentoquarn
