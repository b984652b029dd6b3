#pragma once

#include "ZentoKit/Utilities/ZentoAppVersion.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zentokit {

// Severity, in order: the enumeration's order is the comparison order.
enum class ZentoLogLevel { debug, info, warn, error };

const std::array<ZentoLogLevel, 4>& allLogLevels();
std::string_view rawValue(ZentoLogLevel level);
std::optional<ZentoLogLevel> logLevelFromRawValue(std::string_view raw);
// The raw value upper-cased: "DEBUG", "INFO", "WARN", "ERROR".
std::string label(ZentoLogLevel level);

// One line of an application log.
struct ZentoLogEntry {
    std::string id;        // upper-case UUID
    std::string timestamp; // "2026-12-14T05:41:55.123Z"
    ZentoLogLevel level = ZentoLogLevel::info;
    std::string category;
    std::string message; // already masked
    std::string version;
    std::string build;

    bool operator==(const ZentoLogEntry&) const = default;
};

// All seven keys are required; a level other than the four raw values fails.
void to_json(nlohmann::json& json, const ZentoLogEntry& entry);
void from_json(const nlohmann::json& json, ZentoLogEntry& entry);

// One application's diagnostic log: masked messages appended as JSON lines to
// a size-rotated file, mirrored to the journal, and read back for a log viewer.
//
// Any thread may call a logger; its file work is serialised by one lock, and
// appending and rotating also take an advisory lock (flock) on the log folder,
// so that several processes may log to the same file without losing entries.
// Writing never fails towards the caller and never waits longer than
// `folderLockLimit` for either lock: a failure prints one line on standard
// error (with the whole entry when only the locks were missing) and drops it.
// Log files are created readable and writable by the user alone.
class ZentoAppLogger {
public:
    using VersionProvider = std::function<ZentoAppVersion()>;

    static constexpr std::uint64_t sharedMaxFileBytes = 2'097'152;
    static constexpr int sharedMaxRotatedFiles = 5;
    static constexpr std::uint64_t minimumFileBytes = 4'096;
    // The longest a log call waits for the logger's lock and the folder's.
    static constexpr std::chrono::milliseconds folderLockLimit{2000};

    // The process-wide logger of an application name (compared exactly), made
    // on first use with the default folder, 2 MiB files and five older ones;
    // a provider passed once the logger exists is ignored. Without a provider
    // the main bundle's version is used (fallbacks "1.0.0" and "100").
    static std::shared_ptr<ZentoAppLogger> shared(const std::string& appName, VersionProvider versionProvider = {});

    // Creates nothing on disk. `maxFileBytes` is at least 4,096 and
    // `maxRotatedFiles` at least 1. Without a directory the log lives in
    // `<application support>/Kelvane/<appName>/logs`.
    ZentoAppLogger(std::string appName, std::optional<std::filesystem::path> directory, std::uint64_t maxFileBytes,
                   int maxRotatedFiles, VersionProvider versionProvider);

    const std::string& appName() const { return appName_; }
    const std::filesystem::path& logDirectoryURL() const { return logDirectory_; }
    const std::filesystem::path& currentLogFileURL() const { return currentFile_; }
    std::uint64_t maxFileBytes() const { return maxFileBytes_; }
    int maxRotatedFiles() const { return maxRotatedFiles_; }
    // The journal's SYSLOG_IDENTIFIER: "com.kelvane." and the slug.
    std::string systemLogIdentifier() const { return "com.kelvane." + slug_; }

    void log(ZentoLogLevel level, const std::string& category, const std::string& message);
    void debug(const std::string& message, const std::string& category) { log(ZentoLogLevel::debug, category, message); }
    void info(const std::string& message, const std::string& category) { log(ZentoLogLevel::info, category, message); }
    void warn(const std::string& message, const std::string& category) { log(ZentoLogLevel::warn, category, message); }
    void error(const std::string& message, const std::string& category) { log(ZentoLogLevel::error, category, message); }

    // Masks bearer tokens (standard Base64 too), Basic credentials, the user
    // information of URLs, Cookie and Set-Cookie values, OAuth codes and code
    // verifiers, OpenAI ("sk-") and Google ("AIza") API keys, and the values
    // given to apikey, api_key, api-key, token, secret, password, passwd or
    // pwd, quoted or not.
    static std::string redactSecrets(std::string_view text);

    // Up to `limit` entries of the current file (never the older ones) at or
    // above `minimumLevel`, newest first; lines that do not decode are skipped.
    std::vector<ZentoLogEntry> recentEntries(int limit, ZentoLogLevel minimumLevel) const;
    // The same entries oldest first, one "[time] [LEVEL] [v<version>#<build>] [category] message" line each.
    std::string exportPlainText(int limit, ZentoLogLevel minimumLevel) const;
    // Deletes the current file and the older ones; failures are ignored.
    void clear();
    // Shows the current file in the file manager, or opens the folder when
    // there is no file yet. Does not wait for the desktop.
    void revealInFinder() const;

    // The file line of an entry (without its "\n"): compact JSON, keys sorted,
    // every "/" written "\/".
    static std::string encodeLine(const ZentoLogEntry& entry);
    static std::optional<ZentoLogEntry> decodeLine(std::string_view line);

private:
    void rotateIfNeededLocked();
    std::filesystem::path olderFilePath(int number) const;

    std::string appName_;
    std::filesystem::path logDirectory_;
    std::string slug_;
    std::filesystem::path currentFile_;
    std::uint64_t maxFileBytes_;
    int maxRotatedFiles_;
    VersionProvider versionProvider_;
    mutable std::timed_mutex mutex_;
};

} // namespace zentokit
