#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace zentokit {

// A rectangle on screen in points, such as a window frame.
struct ZentoScreenRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // Width and height below 0 (or NaN) become 0; decoding keeps them as written.
    // Qt's rectangles come in through `makeZentoScreenRect` (Design).
    static ZentoScreenRect make(ZentoScreenRect fields);

    bool operator==(const ZentoScreenRect&) const = default;
};

// The task planner ZentoVorda's live status. Only `timestamp` and `senderPID`
// are required in its file; the other keys take the defaults below when
// missing or null, and a present value is held to its limit.
struct ZentoVordaLiveStatus {
    std::chrono::system_clock::time_point timestamp;
    std::int32_t senderPID = 0;
    std::int64_t openTodayCount = 0;        // at least 0
    std::int64_t completedTodayCount = 0;   // at least 0
    std::int64_t overdueCount = 0;          // at least 0
    std::int64_t inProgressCount = 0;       // at least 0
    std::int64_t plannedMinutesToday = 0;   // at least 0
    std::int64_t dailyCapacityMinutes = 360; // at least 30
    std::optional<std::string> nextBestTaskID;
    std::optional<std::string> nextBestTaskTitle;
    std::int64_t nextBestTaskMinutes = 25; // at least 5
    std::optional<ZentoScreenRect> miniPanelFrame;
    std::optional<ZentoScreenRect> studioWindowFrame;
    bool isLumethDockedInside = false;

    // Applies the limits above, as decoding does.
    static ZentoVordaLiveStatus make(ZentoVordaLiveStatus fields);

    bool isFresh(std::chrono::system_clock::time_point now, double maxAgeSeconds) const;

    bool operator==(const ZentoVordaLiveStatus&) const = default;
};

void to_json(nlohmann::json& json, const ZentoScreenRect& rect);
void from_json(const nlohmann::json& json, ZentoScreenRect& rect);
void to_json(nlohmann::json& json, const ZentoVordaLiveStatus& status);
void from_json(const nlohmann::json& json, ZentoVordaLiveStatus& status);

} // namespace zentokit
