#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace zentokit {

// The focus-session timer ZentoLumeth's live status. Only `timestamp` and
// `senderPID` are required in its file; every other key that is missing or
// null takes the default below, and a present value is held to its limit.
struct ZentoLumethLiveStatus {
    std::chrono::system_clock::time_point timestamp;
    std::int32_t senderPID = 0;
    bool isRunning = false;
    bool isBreak = false;
    std::string sessionModeRaw = "pomodoro25";
    std::int64_t remainingSeconds = 1500; // at least 0
    std::int64_t totalSeconds = 1500;     // at least 1
    std::string currentIntention;
    std::optional<std::string> activeTaskID;
    std::optional<std::string> activeTaskTitle;
    std::optional<std::string> activeProjectName;
    bool isShieldActive = false;
    std::int64_t lockedAppsCount = 0;        // at least 0
    std::int64_t blockedDomainsCount = 0;    // at least 0
    bool isStrictMode = false;
    bool isAmbientPlaying = false;
    std::int64_t focusScorePercent = 0;      // 0 to 100
    std::int64_t completedSessionsToday = 0; // at least 0
    std::int64_t currentStreakDays = 0;      // at least 0
    double todayProductiveSeconds = 0;       // at least 0, NaN gives 0
    bool isDockedInsideZentoVorda = false;

    // Applies the limits above, as decoding does.
    static ZentoLumethLiveStatus make(ZentoLumethLiveStatus fields);

    bool isFresh(std::chrono::system_clock::time_point now, double maxAgeSeconds) const;
    // Share of the phase done, 0...1.
    double progress() const;

    bool operator==(const ZentoLumethLiveStatus&) const = default;
};

void to_json(nlohmann::json& json, const ZentoLumethLiveStatus& status);
void from_json(const nlohmann::json& json, ZentoLumethLiveStatus& status);

} // namespace zentokit
