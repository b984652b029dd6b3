#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zentokit {

// One application channel of the audio mixer ZentoFenra.
struct ZentoFenraAudioAppItem {
    std::string id;
    std::string bundleID;
    std::string appName;
    bool isPlayingAudio = false;
    bool isMuted = false;
    double volume = 1;
    float rmsLevel = 0;

    // Keeps `volume` within 0...2 and `rmsLevel` at 0 or more (NaN gives 0).
    static ZentoFenraAudioAppItem make(ZentoFenraAudioAppItem fields);

    bool operator==(const ZentoFenraAudioAppItem&) const = default;
};

// The audio mixer ZentoFenra's live status.
struct ZentoFenraLiveStatus {
    std::chrono::system_clock::time_point timestamp;
    std::int32_t senderPID = 0;
    double masterVolume = 1;
    std::string outputDeviceName;
    std::vector<ZentoFenraAudioAppItem> channels;

    // Keeps `masterVolume` within 0...1.
    static ZentoFenraLiveStatus make(ZentoFenraLiveStatus fields);

    bool isFresh(std::chrono::system_clock::time_point now, double maxAgeSeconds) const;
    // Channels that play and are not muted.
    std::int64_t activePlayingCount() const;
    // Muted channels, playing or not.
    std::int64_t mutedCount() const;

    bool operator==(const ZentoFenraLiveStatus&) const = default;
};

void to_json(nlohmann::json& json, const ZentoFenraAudioAppItem& item);
void from_json(const nlohmann::json& json, ZentoFenraAudioAppItem& item);
void to_json(nlohmann::json& json, const ZentoFenraLiveStatus& status);
void from_json(const nlohmann::json& json, ZentoFenraLiveStatus& status);

} // namespace zentokit
