/*
 * Declares one snapshot of the machine's load, temperatures and health, with the JSON conversions
 * that carry it between processes.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace zentokit {

// The system monitor ZentoThivo's live status.
struct ZentoThivoLiveStatus {
    std::chrono::system_clock::time_point timestamp;
    std::int32_t senderPID = 0;
    double cpuTotalPercent = 0;
    double gpuTotalPercent = 0;
    double memoryUsedPercent = 0;
    std::int64_t swapUsedBytes = 0;
    // Readings that may be absent are optional, so a missing one stays distinct from a measured 0.
    std::optional<double> cpuTempCelsius;
    std::optional<double> gpuTempCelsius;
    std::optional<double> socTempCelsius;
    std::optional<std::int64_t> fanMaxRPM;
    std::optional<double> systemWatts;
    std::int64_t healthScore = 0;
    std::string thermalState;
    std::optional<std::int64_t> nvmeHealthPercent;

    bool isFresh(std::chrono::system_clock::time_point now, double maxAgeSeconds) const;
    // The processor's temperature, else the system-on-chip's, else the graphics processor's.
    std::optional<double> headlineTempCelsius() const;

    // Compares timestamp and sender too, so two snapshots with equal readings taken at different
    // times differ.
    bool operator==(const ZentoThivoLiveStatus&) const = default;
};

// Both conversions must stay in the struct's namespace, where the JSON library finds them by
// argument-dependent lookup.
void to_json(nlohmann::json& json, const ZentoThivoLiveStatus& status);
void from_json(const nlohmann::json& json, ZentoThivoLiveStatus& status);

} // namespace zentokit
