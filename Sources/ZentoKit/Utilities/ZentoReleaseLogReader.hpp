#pragma once

#include "ZentoKit/Localization/ZentoLanguage.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace platform {
class Bundle;
}

namespace zentokit {

// One line of a release log: a version bump with its notes in several languages.
struct ZentoReleaseLogRecord {
    std::string timestamp;
    std::string app;
    std::string fromVersion = "0.0.0";
    std::string toVersion = "1.0.0";
    std::int64_t fromBuild = 0;
    std::int64_t toBuild = 100;
    std::string bumpKind = "patch";
    std::string section = "Changed";
    std::string summary;
    std::vector<std::string> details;
    std::map<std::string, std::string> summaryI18n;                // "summary_i18n"
    std::map<std::string, std::vector<std::string>> detailsI18n;   // "details_i18n"
    std::string gitCommit;

    bool operator==(const ZentoReleaseLogRecord&) const = default;

    // "<timestamp>-<app>-<toVersion>-<toBuild>"
    std::string id() const;
    // The first ten characters of the time stamp (all of it when shorter).
    std::string shortDate() const;

    // The language's own text, then its parent's (pt-BR for pt-PT, zh-Hans for
    // zh-Hant), then English, each only when not empty; else `summary`.
    std::string localizedSummary(ZentoLanguage language) const;
    // The same over `detailsI18n`, where only a non-empty list counts.
    std::vector<std::string> localizedDetails(ZentoLanguage language) const;
};

// Every key is read on its own: missing or null takes the default, a value of
// another type fails the whole record. Writing emits all thirteen keys.
void to_json(nlohmann::json& json, const ZentoReleaseLogRecord& record);
void from_json(const nlohmann::json& json, ZentoReleaseLogRecord& record);

// Reads "release-log.jsonl" files: one record per line, returned newest
// (last line) first. Never fails: unreadable files give nothing and lines that
// do not decode are skipped.
struct ZentoReleaseLogReader {
    static constexpr const char* bundledFileName = "release-log.jsonl";
    // A log file that is not a regular file, or is larger than this, gives nothing.
    static constexpr std::uint64_t maxFileBytes = 16 * 1024 * 1024;

    // With `forApp`, only records whose app matches it ignoring case (records
    // without an app are then dropped).
    static std::vector<ZentoReleaseLogRecord> load(const std::filesystem::path& file,
                                                   const std::optional<std::string>& forApp);
    // The bundle's resources folder's "release-log.jsonl".
    static std::vector<ZentoReleaseLogRecord> loadBundled(const std::optional<std::string>& forApp,
                                                          const platform::Bundle& bundle);
};

} // namespace zentokit
