/*
 * Holds what the version-and-logs view shows and carries out its actions. Actions that change the
 * state first reread what they affect and then call changed(), so the listener finds the new data
 * in place. Filtering, refreshing and clearing reread the log entries alone; reloadAll reads the
 * release records too. The logger is used without a null check, so the state needs a real one.
 */
#include "ZentoKit/Design/ZentoVersionLogsViewState.hpp"

#include "Platform/Bundle.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"

namespace zentokit {

// Nothing is read here: entries and releases stay empty until a reload. An empty releaseSource is
// replaced by the bundled one, so reloadAll can call it without a check.
ZentoVersionLogsViewState::ZentoVersionLogsViewState(std::string appName, std::shared_ptr<ZentoAppLogger> logger,
                                                     std::vector<ZentoReleaseLogRecord> fallbackReleases,
                                                     ReleaseSource releaseSource, ClipboardWriter clipboardWriter)
    : appName_(std::move(appName)), logger_(std::move(logger)), fallbackReleases_(std::move(fallbackReleases)),
      releaseSource_(releaseSource ? std::move(releaseSource) : bundledReleases()),
      clipboardWriter_(std::move(clipboardWriter)) {}

ZentoVersionLogsViewState::ReleaseSource ZentoVersionLogsViewState::bundledReleases() {
    return [](const std::string& appName) { return ZentoReleaseLogReader::loadBundled(appName, platform::Bundle::main()); };
}

void ZentoVersionLogsViewState::changed() {
    if (onChange_) {
        onChange_();
    }
}

// Does not notify by itself; the callers do so once, after their last change.
void ZentoVersionLogsViewState::reloadEntries() {
    entries_ = logger_->recentEntries(kShownEntries, selectedMinLevel_);
}

void ZentoVersionLogsViewState::reloadAll() {
    releases_ = releaseSource_(appName_);
    // The fallback replaces an empty result as a whole; the two lists are not merged.
    if (releases_.empty()) {
        releases_ = fallbackReleases_;
    }
    reloadEntries();
    changed();
}

void ZentoVersionLogsViewState::selectMinLevel(ZentoLogLevel level) {
    selectedMinLevel_ = level;
    reloadEntries();
    changed();
}

void ZentoVersionLogsViewState::refresh() {
    reloadEntries();
    changed();
}

// Reads the logger again rather than entries_, so the text can hold up to 250 lines while the view
// lists at most 120, under the same level filter.
void ZentoVersionLogsViewState::copy() {
    const std::string text = logger_->exportPlainText(kCopiedEntries, selectedMinLevel_);
    if (clipboardWriter_) {
        clipboardWriter_(text);
    }
    // Stays set for the life of this state: the button reads "Copied" from now on.
    copiedToast_ = true;
    changed();
}

void ZentoVersionLogsViewState::reveal() const { logger_->revealInFinder(); }

void ZentoVersionLogsViewState::clear() {
    logger_->clear();
    reloadEntries();
    changed();
}

// "…T09:41:07.120Z" gives "09:41:07". A stamp that ends in "T" gives an empty text, and one
// shorter than 8 characters without "T" comes back whole, as substr stops at the end.
std::string ZentoVersionLogsViewState::timeText(const std::string& timestamp) {
    const auto t = timestamp.find('T');
    if (t != std::string::npos) {
        return timestamp.substr(t + 1, 8);
    }
    return timestamp.substr(0, 8);
}

std::string ZentoVersionLogsViewState::levelText(ZentoLogLevel level) { return label(level); }

ZentoColor ZentoVersionLogsViewState::levelColour(ZentoLogLevel level) {
    switch (level) {
    case ZentoLogLevel::debug:
        return ZentoGlassTokens::textMuted();
    case ZentoLogLevel::info:
        return ZentoGlassTokens::success();
    case ZentoLogLevel::warn:
        return ZentoGlassTokens::warning();
    case ZentoLogLevel::error:
        // Leaves the switch for the return below, which also covers a value outside the listed
        // levels.
        break;
    }
    return ZentoGlassTokens::danger();
}

std::string ZentoVersionLogsViewState::filterTitle(ZentoLogLevel level, ZentoLanguage language) {
    switch (level) {
    case ZentoLogLevel::debug:
        return zentoText("All", "Tümü", language);
    case ZentoLogLevel::info:
        return "INFO+";
    case ZentoLogLevel::warn:
        return "WARN+";
    case ZentoLogLevel::error:
        break;
    }
    return "ERROR";
}

std::string ZentoVersionLogsViewState::versionText(const ZentoReleaseLogRecord& record) { return "v" + record.toVersion; }

std::string ZentoVersionLogsViewState::buildLine(const ZentoReleaseLogRecord& record) {
    return "Build " + std::to_string(record.toBuild) + " · " + record.bumpKind + "/" + record.section;
}

std::optional<std::string> ZentoVersionLogsViewState::summaryLine(const ZentoReleaseLogRecord& record,
                                                                  ZentoLanguage language) {
    std::string summary = record.localizedSummary(language);
    if (summary.empty()) {
        return std::nullopt;
    }
    return summary;
}

std::vector<std::string> ZentoVersionLogsViewState::detailLines(const ZentoReleaseLogRecord& record,
                                                                ZentoLanguage language) {
    std::vector<std::string> lines;
    for (const auto& detail : record.localizedDetails(language)) {
        lines.push_back("• " + detail);
    }
    return lines;
}

} // namespace zentokit
