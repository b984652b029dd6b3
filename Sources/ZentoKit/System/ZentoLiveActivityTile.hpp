#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ZentoKit/System/ZentoSuiteApp.hpp"

namespace zentokit {

// One application's small live tile on the suite's shared board.
struct ZentoLiveActivityTile {
    enum class Tone { neutral, active, success, warning, danger };

    ZentoSuiteApp app = ZentoSuiteApp::zentoQuarn;
    std::chrono::system_clock::time_point timestamp;
    std::int32_t senderPID = 0;
    std::string titleEN;
    std::string titleTR;
    std::string primaryMetric;
    std::optional<std::string> secondaryMetric;
    std::optional<double> progress;
    std::string symbolName;
    Tone tone = Tone::neutral;
    std::int64_t priority = 0;

    struct Fields {
        ZentoSuiteApp app = ZentoSuiteApp::zentoQuarn;
        std::chrono::system_clock::time_point timestamp;
        std::int32_t senderPID = 0;
        std::string titleEN;
        std::string titleTR;
        std::string primaryMetric;
        std::optional<std::string> secondaryMetric;
        std::optional<double> progress;
        std::optional<std::string> symbolName;
        Tone tone = Tone::neutral;
        std::int64_t priority = 0;
    };
    // A present progress is held to 0...1 (NaN gives 0); without a symbol
    // name the tile takes its application's symbol.
    static ZentoLiveActivityTile make(Fields fields);

    // The application's display name.
    std::string id() const;
    bool isFresh(std::chrono::system_clock::time_point now, double maxAgeSeconds) const;

    bool operator==(const ZentoLiveActivityTile&) const = default;
};

std::string_view rawValue(ZentoLiveActivityTile::Tone tone);
// Exact, case-sensitive match of a raw value.
std::optional<ZentoLiveActivityTile::Tone> zentoLiveActivityTileToneFromRawValue(std::string_view raw);

void to_json(nlohmann::json& json, const ZentoLiveActivityTile& tile);
void from_json(const nlohmann::json& json, ZentoLiveActivityTile& tile);

} // namespace zentokit
