/*
 * Carries the planner's status and its window rectangles to and from JSON, and holds numbers to
 * their limits. Decoding a status fills a scratch copy, passes it through make and only then
 * assigns the result, so a file cannot bring in a count below its limit. Encoding writes the
 * fields as they stand, so a producer that wants the limits applied calls make first.
 */
#include "ZentoKit/System/ZentoVordaLiveStatus.hpp"

#include "ZentoKit/System/LiveRecordFields.hpp"

#include <algorithm>
#include <cmath>

namespace zentokit {

using suite::FieldReader;
using suite::FieldWriter;
using suite::TimePoint;

ZentoScreenRect ZentoScreenRect::make(ZentoScreenRect fields) {
    // NaN is tested on its own because NaN < 0 is false. The position and a positive infinite size
    // pass through unchanged.
    if (std::isnan(fields.width) || fields.width < 0) fields.width = 0;
    if (std::isnan(fields.height) || fields.height < 0) fields.height = 0;
    return fields;
}

ZentoVordaLiveStatus ZentoVordaLiveStatus::make(ZentoVordaLiveStatus f) {
    // The template argument is spelled out because the literal is an int and std::max deduces one
    // type for both arguments.
    f.openTodayCount = std::max<std::int64_t>(f.openTodayCount, 0);
    f.completedTodayCount = std::max<std::int64_t>(f.completedTodayCount, 0);
    f.overdueCount = std::max<std::int64_t>(f.overdueCount, 0);
    f.inProgressCount = std::max<std::int64_t>(f.inProgressCount, 0);
    f.plannedMinutesToday = std::max<std::int64_t>(f.plannedMinutesToday, 0);
    // These two have floors above zero: a capacity of 10 becomes 30, and a task of 0 minutes
    // becomes 5.
    f.dailyCapacityMinutes = std::max<std::int64_t>(f.dailyCapacityMinutes, 30);
    f.nextBestTaskMinutes = std::max<std::int64_t>(f.nextBestTaskMinutes, 5);
    return f;
}

bool ZentoVordaLiveStatus::isFresh(TimePoint now, double maxAgeSeconds) const {
    return suite::isFreshRecord(timestamp, senderPID, now, maxAgeSeconds);
}

void to_json(nlohmann::json& json, const ZentoScreenRect& rect) {
    json = FieldWriter().put("x", rect.x).put("y", rect.y).put("width", rect.width).put("height", rect.height).take();
}

void from_json(const nlohmann::json& json, ZentoScreenRect& rect) {
    const FieldReader r(json);
    rect.x = r.required<double>("x");
    rect.y = r.required<double>("y");
    rect.width = r.required<double>("width");
    rect.height = r.required<double>("height");
}

void to_json(nlohmann::json& json, const ZentoVordaLiveStatus& s) {
    json = FieldWriter()
               .put("timestamp", s.timestamp)
               .put("senderPID", s.senderPID)
               .put("openTodayCount", s.openTodayCount)
               .put("completedTodayCount", s.completedTodayCount)
               .put("overdueCount", s.overdueCount)
               .put("inProgressCount", s.inProgressCount)
               .put("plannedMinutesToday", s.plannedMinutesToday)
               .put("dailyCapacityMinutes", s.dailyCapacityMinutes)
               .put("nextBestTaskID", s.nextBestTaskID)
               .put("nextBestTaskTitle", s.nextBestTaskTitle)
               .put("nextBestTaskMinutes", s.nextBestTaskMinutes)
               .put("miniPanelFrame", s.miniPanelFrame)
               .put("studioWindowFrame", s.studioWindowFrame)
               .put("isLumethDockedInside", s.isLumethDockedInside)
               .take();
}

void from_json(const nlohmann::json& json, ZentoVordaLiveStatus& s) {
    const FieldReader r(json);
    // A default-built status supplies the fallbacks, so they are stated only in the struct: a
    // missing dailyCapacityMinutes reads as 360, while a written 10 is raised to 30 by make below.
    const ZentoVordaLiveStatus d;
    ZentoVordaLiveStatus f;
    f.timestamp = r.required<TimePoint>("timestamp");
    f.senderPID = r.required<std::int32_t>("senderPID");
    f.openTodayCount = r.defaulted("openTodayCount", d.openTodayCount);
    f.completedTodayCount = r.defaulted("completedTodayCount", d.completedTodayCount);
    f.overdueCount = r.defaulted("overdueCount", d.overdueCount);
    f.inProgressCount = r.defaulted("inProgressCount", d.inProgressCount);
    f.plannedMinutesToday = r.defaulted("plannedMinutesToday", d.plannedMinutesToday);
    f.dailyCapacityMinutes = r.defaulted("dailyCapacityMinutes", d.dailyCapacityMinutes);
    f.nextBestTaskID = r.optional<std::string>("nextBestTaskID");
    f.nextBestTaskTitle = r.optional<std::string>("nextBestTaskTitle");
    f.nextBestTaskMinutes = r.defaulted("nextBestTaskMinutes", d.nextBestTaskMinutes);
    // A frame width of -5 stays -5: neither decoding nor the status's make applies the rectangle's
    // own limits.
    f.miniPanelFrame = r.optional<ZentoScreenRect>("miniPanelFrame");
    f.studioWindowFrame = r.optional<ZentoScreenRect>("studioWindowFrame");
    f.isLumethDockedInside = r.defaulted("isLumethDockedInside", d.isLumethDockedInside);
    // This is the only write to s, so a read that throws above leaves the caller's object as it
    // was.
    s = ZentoVordaLiveStatus::make(std::move(f));
}

} // namespace zentokit
