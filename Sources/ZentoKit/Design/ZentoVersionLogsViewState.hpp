#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZentoKit/Design/ZentoColor.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"
#include "ZentoKit/Utilities/ZentoAppLogger.hpp"
#include "ZentoKit/Utilities/ZentoReleaseLogReader.hpp"

namespace zentokit {

// The version-and-logs view's state: the level filter, the shown log entries
// and release records, and whether the log was copied; with the view's
// actions against the logger and the release log. GUI thread only; the
// logger's own lock guards its file.
class ZentoVersionLogsViewState {
public:
    static constexpr int kShownEntries = 120;
    static constexpr int kCopiedEntries = 250;

    // The release records bundled with the program for an application, newest first.
    using ReleaseSource = std::function<std::vector<ZentoReleaseLogRecord>(const std::string& appName)>;
    // Empties the clipboard, then puts one plain text on it.
    using ClipboardWriter = std::function<void(const std::string& text)>;

    ZentoVersionLogsViewState(std::string appName, std::shared_ptr<ZentoAppLogger> logger,
                              std::vector<ZentoReleaseLogRecord> fallbackReleases, ReleaseSource releaseSource,
                              ClipboardWriter clipboardWriter);

    // The main bundle's release log.
    static ReleaseSource bundledReleases();

    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    ZentoLogLevel selectedMinLevel() const { return selectedMinLevel_; }
    const std::vector<ZentoLogEntry>& entries() const { return entries_; }
    const std::vector<ZentoReleaseLogRecord>& releases() const { return releases_; }
    bool copiedToast() const { return copiedToast_; }
    const ZentoAppLogger& logger() const { return *logger_; }

    // The bundled release records (else the fallback ones) and the log entries.
    void reloadAll();
    void selectMinLevel(ZentoLogLevel level);
    void refresh();
    void copy();
    void reveal() const;
    void clear();

    // The clock time after the first "T" of a stamp (up to 8 characters), else its first 8 characters.
    static std::string timeText(const std::string& timestamp);
    static std::string levelText(ZentoLogLevel level);
    static ZentoColor levelColour(ZentoLogLevel level);
    // "All", "INFO+", "WARN+", "ERROR".
    static std::string filterTitle(ZentoLogLevel level, ZentoLanguage language);
    static std::string versionText(const ZentoReleaseLogRecord& record);
    // "Build 37 · minor/ui"
    static std::string buildLine(const ZentoReleaseLogRecord& record);
    // Nothing when the record's summary is empty in that language.
    static std::optional<std::string> summaryLine(const ZentoReleaseLogRecord& record, ZentoLanguage language);
    static std::vector<std::string> detailLines(const ZentoReleaseLogRecord& record, ZentoLanguage language);

private:
    void changed();
    void reloadEntries();

    std::string appName_;
    std::shared_ptr<ZentoAppLogger> logger_;
    std::vector<ZentoReleaseLogRecord> fallbackReleases_;
    ReleaseSource releaseSource_;
    ClipboardWriter clipboardWriter_;
    std::function<void()> onChange_;

    ZentoLogLevel selectedMinLevel_ = ZentoLogLevel::debug;
    std::vector<ZentoLogEntry> entries_;
    std::vector<ZentoReleaseLogRecord> releases_;
    bool copiedToast_ = false;
};

} // namespace zentokit
