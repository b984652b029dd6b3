/*
 * Limits, counts and converts the mixer's status and its list of channels. The `make` functions
 * bring values into range, while decoding assigns what the JSON holds without calling them, so a
 * record has to go through `make` before its limits can be relied on. A status is encoded and
 * decoded channel by channel through the item's own conversions.
 */
#include "ZentoKit/System/ZentoFenraLiveStatus.hpp"

#include "ZentoKit/System/LiveRecordFields.hpp"

#include <algorithm>
#include <cmath>

namespace zentokit {

using suite::FieldReader;
using suite::FieldWriter;
using suite::TimePoint;

ZentoFenraAudioAppItem ZentoFenraAudioAppItem::make(ZentoFenraAudioAppItem fields) {
    // The ceiling is 2, not 1, so a channel may be boosted: 1.5 stays and 3 becomes 2.
    fields.volume = suite::clampUnit(fields.volume, 0, 2);
    // NaN needs its own test because `NaN < 0` is false. There is no upper limit on the level.
    if (std::isnan(fields.rmsLevel) || fields.rmsLevel < 0) fields.rmsLevel = 0;
    return fields;
}

ZentoFenraLiveStatus ZentoFenraLiveStatus::make(ZentoFenraLiveStatus fields) {
    // Only the master volume is limited here; the channels keep the values they arrive with.
    fields.masterVolume = suite::clampUnit(fields.masterVolume, 0, 1);
    return fields;
}

bool ZentoFenraLiveStatus::isFresh(TimePoint now, double maxAgeSeconds) const {
    return suite::isFreshRecord(timestamp, senderPID, now, maxAgeSeconds);
}

std::int64_t ZentoFenraLiveStatus::activePlayingCount() const {
    // A muted channel is left out even while it plays, so no channel is counted both here and in
    // `mutedCount`. With one playing, one playing but muted and one idle channel, each count is 1
    // and the idle one is in neither.
    return std::count_if(channels.begin(), channels.end(),
                         [](const ZentoFenraAudioAppItem& channel) { return channel.isPlayingAudio && !channel.isMuted; });
}

std::int64_t ZentoFenraLiveStatus::mutedCount() const {
    return std::count_if(channels.begin(), channels.end(),
                         [](const ZentoFenraAudioAppItem& channel) { return channel.isMuted; });
}

void to_json(nlohmann::json& json, const ZentoFenraAudioAppItem& c) {
    json = FieldWriter()
               .put("id", c.id)
               .put("bundleID", c.bundleID)
               .put("appName", c.appName)
               .put("isPlayingAudio", c.isPlayingAudio)
               .put("isMuted", c.isMuted)
               .put("volume", c.volume)
               .put("rmsLevel", c.rmsLevel)
               .take();
}

void from_json(const nlohmann::json& json, ZentoFenraAudioAppItem& c) {
    const FieldReader r(json);
    c.id = r.required<std::string>("id");
    c.bundleID = r.required<std::string>("bundleID");
    c.appName = r.required<std::string>("appName");
    c.isPlayingAudio = r.required<bool>("isPlayingAudio");
    c.isMuted = r.required<bool>("isMuted");
    c.volume = r.required<double>("volume");
    c.rmsLevel = r.required<float>("rmsLevel");
}

void to_json(nlohmann::json& json, const ZentoFenraLiveStatus& s) {
    // Starting from an explicit array makes an empty channel list `[]`; a default-constructed JSON
    // value would be null.
    nlohmann::json channels = nlohmann::json::array();
    for (const auto& channel : s.channels) channels.push_back(channel);
    json = FieldWriter()
               .put("timestamp", s.timestamp)
               .put("senderPID", s.senderPID)
               .put("masterVolume", s.masterVolume)
               .put("outputDeviceName", s.outputDeviceName)
               .put("channels", channels)
               .take();
}

void from_json(const nlohmann::json& json, ZentoFenraLiveStatus& s) {
    const FieldReader r(json);
    s.timestamp = r.required<TimePoint>("timestamp");
    s.senderPID = r.required<std::int32_t>("senderPID");
    s.masterVolume = r.required<double>("masterVolume");
    s.outputDeviceName = r.required<std::string>("outputDeviceName");
    // Elements are decoded by the item overload above, so an exception from one channel ends the
    // decoding of the whole status.
    s.channels = r.required<std::vector<ZentoFenraAudioAppItem>>("channels");
}

} // namespace zentokit
