/*
 * Limits and converts the focus timer's status, tolerating JSON that lacks most of the keys.
 * Decoding gathers the values in a temporary, falls back to the struct's own defaults, and passes
 * the result through `make` before handing it over, so a decoded record obeys the same limits as
 * one built in code. The fields stay public, however, and can be changed afterwards, which is why
 * `progress` does not rely on those limits.
 */
#include "ZentoKit/System/ZentoLumethLiveStatus.hpp"

#include "ZentoKit/System/LiveRecordFields.hpp"

#include <algorithm>
#include <cmath>

namespace zentokit {

using suite::FieldReader;
using suite::FieldWriter;
using suite::TimePoint;

ZentoLumethLiveStatus ZentoLumethLiveStatus::make(ZentoLumethLiveStatus f) {
    // The explicit template argument is needed because the field and the literal 0 may have
    // different types, which `std::max` cannot deduce as one.
    f.remainingSeconds = std::max<std::int64_t>(f.remainingSeconds, 0);
    // At least 1, so that the total can serve as a divisor.
    f.totalSeconds = std::max<std::int64_t>(f.totalSeconds, 1);
    f.lockedAppsCount = std::max<std::int64_t>(f.lockedAppsCount, 0);
    f.blockedDomainsCount = std::max<std::int64_t>(f.blockedDomainsCount, 0);
    // Limited at both ends: 130 becomes 100 and -5 becomes 0.
    f.focusScorePercent = std::clamp<std::int64_t>(f.focusScorePercent, 0, 100);
    f.completedSessionsToday = std::max<std::int64_t>(f.completedSessionsToday, 0);
    f.currentStreakDays = std::max<std::int64_t>(f.currentStreakDays, 0);
    // The NaN test comes separately because a NaN compares false with 0 and would slip past the
    // second condition.
    if (std::isnan(f.todayProductiveSeconds) || f.todayProductiveSeconds < 0) f.todayProductiveSeconds = 0;
    return f;
}

bool ZentoLumethLiveStatus::isFresh(TimePoint now, double maxAgeSeconds) const {
    return suite::isFreshRecord(timestamp, senderPID, now, maxAgeSeconds);
}

double ZentoLumethLiveStatus::progress() const {
    // The floor is repeated for records that did not go through `make`; a total of 0 would
    // otherwise divide by zero.
    const double total = static_cast<double>(std::max<std::int64_t>(totalSeconds, 1));
    // Counts down: 300 seconds left of 1500 gives 1 - 0.2 = 0.8. `make` does not tie the remaining
    // time to the total, so 1800 left of 1500 gives -0.2, which is held to 0. The casts keep the
    // division from truncating to a whole number.
    return suite::clampUnit(1.0 - static_cast<double>(remainingSeconds) / total, 0, 1);
}

void to_json(nlohmann::json& json, const ZentoLumethLiveStatus& s) {
    json = FieldWriter()
               .put("timestamp", s.timestamp)
               .put("senderPID", s.senderPID)
               .put("isRunning", s.isRunning)
               .put("isBreak", s.isBreak)
               .put("sessionModeRaw", s.sessionModeRaw)
               .put("remainingSeconds", s.remainingSeconds)
               .put("totalSeconds", s.totalSeconds)
               .put("currentIntention", s.currentIntention)
               .put("activeTaskID", s.activeTaskID)
               .put("activeTaskTitle", s.activeTaskTitle)
               .put("activeProjectName", s.activeProjectName)
               .put("isShieldActive", s.isShieldActive)
               .put("lockedAppsCount", s.lockedAppsCount)
               .put("blockedDomainsCount", s.blockedDomainsCount)
               .put("isStrictMode", s.isStrictMode)
               .put("isAmbientPlaying", s.isAmbientPlaying)
               .put("focusScorePercent", s.focusScorePercent)
               .put("completedSessionsToday", s.completedSessionsToday)
               .put("currentStreakDays", s.currentStreakDays)
               .put("todayProductiveSeconds", s.todayProductiveSeconds)
               .put("isDockedInsideZentoVorda", s.isDockedInsideZentoVorda)
               .take();
}

void from_json(const nlohmann::json& json, ZentoLumethLiveStatus& s) {
    const FieldReader r(json);
    // Supplies the fallback values, so the defaults are written once, in the struct, and a change
    // there also applies to decoding.
    const ZentoLumethLiveStatus d;
    // Reading into a separate record leaves `s` untouched if any read throws.
    ZentoLumethLiveStatus f;
    f.timestamp = r.required<TimePoint>("timestamp");
    f.senderPID = r.required<std::int32_t>("senderPID");
    f.isRunning = r.defaulted("isRunning", d.isRunning);
    f.isBreak = r.defaulted("isBreak", d.isBreak);
    // Taken as plain text; a mode name is not checked against a list.
    f.sessionModeRaw = r.defaulted("sessionModeRaw", d.sessionModeRaw);
    f.remainingSeconds = r.defaulted("remainingSeconds", d.remainingSeconds);
    f.totalSeconds = r.defaulted("totalSeconds", d.totalSeconds);
    f.currentIntention = r.defaulted("currentIntention", d.currentIntention);
    // These three have no default text: without a value they stay empty, which remains distinct
    // from an empty string.
    f.activeTaskID = r.optional<std::string>("activeTaskID");
    f.activeTaskTitle = r.optional<std::string>("activeTaskTitle");
    f.activeProjectName = r.optional<std::string>("activeProjectName");
    f.isShieldActive = r.defaulted("isShieldActive", d.isShieldActive);
    f.lockedAppsCount = r.defaulted("lockedAppsCount", d.lockedAppsCount);
    f.blockedDomainsCount = r.defaulted("blockedDomainsCount", d.blockedDomainsCount);
    f.isStrictMode = r.defaulted("isStrictMode", d.isStrictMode);
    f.isAmbientPlaying = r.defaulted("isAmbientPlaying", d.isAmbientPlaying);
    f.focusScorePercent = r.defaulted("focusScorePercent", d.focusScorePercent);
    f.completedSessionsToday = r.defaulted("completedSessionsToday", d.completedSessionsToday);
    f.currentStreakDays = r.defaulted("currentStreakDays", d.currentStreakDays);
    f.todayProductiveSeconds = r.defaulted("todayProductiveSeconds", d.todayProductiveSeconds);
    f.isDockedInsideZentoVorda = r.defaulted("isDockedInsideZentoVorda", d.isDockedInsideZentoVorda);
    // The limits come last, once every field is set: a stored remaining time of -20 becomes 0 and
    // a total of 0 becomes 1.
    s = ZentoLumethLiveStatus::make(std::move(f));
}

} // namespace zentokit
