#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace zentokit {

// The music player ZentoLodri's live status: the track now playing.
struct ZentoLodriLiveStatus {
    std::chrono::system_clock::time_point timestamp;
    std::int32_t senderPID = 0;
    std::string title;
    std::string artist;
    std::string album;
    std::string qualityBadge;
    bool isPlaying = false;
    double elapsedSeconds = 0;
    double durationSeconds = 0;
    double volume = 1;

    // Keeps the times at 0 or more and `volume` within 0...1 (NaN gives 0).
    static ZentoLodriLiveStatus make(ZentoLodriLiveStatus fields);

    bool isFresh(std::chrono::system_clock::time_point now, double maxAgeSeconds) const;
    // Elapsed share of the track, 0...1; 0 without a positive duration.
    double progress() const;

    bool operator==(const ZentoLodriLiveStatus&) const = default;
};

void to_json(nlohmann::json& json, const ZentoLodriLiveStatus& status);
void from_json(const nlohmann::json& json, ZentoLodriLiveStatus& status);

} // namespace zentokit
