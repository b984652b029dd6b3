/*
 * Converts log severities to and from their upper-case names. Log text goes through the lenient
 * parseLogSeverity, while JSON needs an exact name and fails otherwise.
 */
#include "ZentoQuarnCore/Models/LogEntry.hpp"

#include <nlohmann/json.hpp>

#include "Platform/Unicode.hpp"

namespace zentoquarn {

std::string_view rawValue(LogSeverity severity) {
    switch (severity) {
    case LogSeverity::debug:
        return "DEBUG";
    case LogSeverity::info:
        return "INFO";
    case LogSeverity::notice:
        return "NOTICE";
    case LogSeverity::warning:
        return "WARNING";
    case LogSeverity::error:
        return "ERROR";
    case LogSeverity::critical:
        return "CRITICAL";
    case LogSeverity::alert:
        return "ALERT";
    case LogSeverity::emergency:
        return "EMERGENCY";
    }
    // Reached only by a value outside the enumeration, for example one cast from an integer.
    return "INFO";
}

std::optional<LogSeverity> logSeverityFromRawValue(std::string_view raw) {
    for (LogSeverity severity : kAllLogSeverities) {
        if (rawValue(severity) == raw) {
            return severity;
        }
    }
    return std::nullopt;
}

// Upper-cases first, so "warning" matches WARNING; unknown text such as "trace" counts as info.
LogSeverity parseLogSeverity(std::string_view text) {
    return logSeverityFromRawValue(platform::uppercased(text)).value_or(LogSeverity::info);
}

// Relies on LogSeverity declaring its values in rising order of severity.
bool isErrorOrWorse(LogSeverity severity) { return severity >= LogSeverity::error; }

void to_json(nlohmann::json& json, LogSeverity severity) { json = std::string(rawValue(severity)); }

void from_json(const nlohmann::json& json, LogSeverity& severity) {
    // Exact match: "error" in lower case is rejected here.
    auto parsed = logSeverityFromRawValue(json.get<std::string>());
    if (!parsed) {
        throw nlohmann::json::other_error::create(501, "unknown log severity", &json);
    }
    severity = *parsed;
}

} // namespace zentoquarn
