/*
 * Declares a plain value record with its JSON conversions, which the JSON library finds by
 * argument-dependent lookup and which therefore have to stay in the record's namespace.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zentokit {

// The process manager ZentoDravo's live status.
struct ZentoDravoLiveStatus {
    // Without an assignment this is the clock's epoch, not the current time.
    std::chrono::system_clock::time_point timestamp;
    std::int32_t senderPID = 0;
    std::int64_t totalProcessCount = 0;
    std::int64_t unresponsiveCount = 0;
    std::int64_t problematicCount = 0;
    std::vector<std::string> unresponsiveAppNames;
    std::int64_t memoryLeakCount = 0;
    std::vector<std::int32_t> autoFrozenPIDs;
    std::optional<std::string> activeFocusProfileName;
    std::int64_t reclaimedFocusBytes = 0;
    std::int64_t listeningPortCount = 0;

    bool isFresh(std::chrono::system_clock::time_point now, double maxAgeSeconds) const;

    // Compares the timestamp and sender too, so two snapshots with equal counts but different
    // times are unequal.
    bool operator==(const ZentoDravoLiveStatus&) const = default;
};

void to_json(nlohmann::json& json, const ZentoDravoLiveStatus& status);
void from_json(const nlohmann::json& json, ZentoDravoLiveStatus& status);

} // namespace zentokit
