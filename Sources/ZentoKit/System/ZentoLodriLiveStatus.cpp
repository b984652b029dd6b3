/*
 * Limits and converts the playback status and derives the elapsed share from its two times. That
 * share is not stored in the JSON but worked out on each call. Decoding does not apply the limits
 * of `make`, so `progress` guards against bad times itself.
 */
#include "ZentoKit/System/ZentoLodriLiveStatus.hpp"

#include "ZentoKit/System/LiveRecordFields.hpp"

namespace zentokit {

using suite::FieldReader;
using suite::FieldWriter;
using suite::TimePoint;

ZentoLodriLiveStatus ZentoLodriLiveStatus::make(ZentoLodriLiveStatus fields) {
    // "Below 0 becomes 0": a NaN is not below 0 and stays.
    if (fields.elapsedSeconds < 0) fields.elapsedSeconds = 0;
    // Only the lower end is held: an elapsed time longer than the duration is kept, and `progress`
    // deals with it.
    if (fields.durationSeconds < 0) fields.durationSeconds = 0;
    // Unlike the two times, a NaN volume does not survive; it becomes 0.
    fields.volume = suite::clampUnit(fields.volume, 0, 1);
    return fields;
}

bool ZentoLodriLiveStatus::isFresh(TimePoint now, double maxAgeSeconds) const {
    return suite::isFreshRecord(timestamp, senderPID, now, maxAgeSeconds);
}

double ZentoLodriLiveStatus::progress() const {
    // Written as a negation so that a NaN duration is caught along with zero and negative ones,
    // before the division.
    if (!(durationSeconds > 0)) return 0;
    // 90 of 240 seconds gives 0.375; 250 of 240 would give about 1.04 and is held to 1.
    return suite::clampUnit(elapsedSeconds / durationSeconds, 0, 1);
}

void to_json(nlohmann::json& json, const ZentoLodriLiveStatus& s) {
    json = FieldWriter()
               .put("timestamp", s.timestamp)
               .put("senderPID", s.senderPID)
               .put("title", s.title)
               .put("artist", s.artist)
               .put("album", s.album)
               .put("qualityBadge", s.qualityBadge)
               .put("isPlaying", s.isPlaying)
               .put("elapsedSeconds", s.elapsedSeconds)
               .put("durationSeconds", s.durationSeconds)
               .put("volume", s.volume)
               .take();
}

void from_json(const nlohmann::json& json, ZentoLodriLiveStatus& s) {
    const FieldReader r(json);
    // The values are assigned as read, so a negative time in the JSON reaches `s` unchanged.
    s.timestamp = r.required<TimePoint>("timestamp");
    s.senderPID = r.required<std::int32_t>("senderPID");
    s.title = r.required<std::string>("title");
    s.artist = r.required<std::string>("artist");
    s.album = r.required<std::string>("album");
    s.qualityBadge = r.required<std::string>("qualityBadge");
    s.isPlaying = r.required<bool>("isPlaying");
    s.elapsedSeconds = r.required<double>("elapsedSeconds");
    s.durationSeconds = r.required<double>("durationSeconds");
    s.volume = r.required<double>("volume");
}

} // namespace zentokit
