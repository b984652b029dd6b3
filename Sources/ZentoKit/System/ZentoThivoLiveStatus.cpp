/*
 * Turns the monitor's status into JSON and back, judges its age and picks one temperature to show.
 * Writing and reading spell the same keys separately, so a key changed in to_json must change in
 * from_json too, or a written status no longer reads back in full. isFresh passes on only the time
 * and the sender, not the readings.
 */
#include "ZentoKit/System/ZentoThivoLiveStatus.hpp"

#include "ZentoKit/System/LiveRecordFields.hpp"

namespace zentokit {

using suite::FieldReader;
using suite::FieldWriter;
using suite::TimePoint;

bool ZentoThivoLiveStatus::isFresh(TimePoint now, double maxAgeSeconds) const {
    return suite::isFreshRecord(timestamp, senderPID, now, maxAgeSeconds);
}

std::optional<double> ZentoThivoLiveStatus::headlineTempCelsius() const {
    // Presence decides, not the value: a reading of 0 is returned. With no processor value, 61.5
    // for the chip and 70 for the graphics processor, the result is 61.5; with all three missing
    // it is empty.
    if (cpuTempCelsius) return cpuTempCelsius;
    if (socTempCelsius) return socTempCelsius;
    return gpuTempCelsius;
}

void to_json(nlohmann::json& json, const ZentoThivoLiveStatus& s) {
    json = FieldWriter()
               .put("timestamp", s.timestamp)
               .put("senderPID", s.senderPID)
               .put("cpuTotalPercent", s.cpuTotalPercent)
               .put("gpuTotalPercent", s.gpuTotalPercent)
               .put("memoryUsedPercent", s.memoryUsedPercent)
               .put("swapUsedBytes", s.swapUsedBytes)
               .put("cpuTempCelsius", s.cpuTempCelsius)
               .put("gpuTempCelsius", s.gpuTempCelsius)
               .put("socTempCelsius", s.socTempCelsius)
               .put("fanMaxRPM", s.fanMaxRPM)
               .put("systemWatts", s.systemWatts)
               .put("healthScore", s.healthScore)
               .put("thermalState", s.thermalState)
               .put("nvmeHealthPercent", s.nvmeHealthPercent)
               .take();
}

void from_json(const nlohmann::json& json, ZentoThivoLiveStatus& s) {
    const FieldReader r(json);
    // Fields go straight into s with no range limits applied here, and a read that throws leaves
    // the earlier fields already replaced.
    s.timestamp = r.required<TimePoint>("timestamp");
    s.senderPID = r.required<std::int32_t>("senderPID");
    s.cpuTotalPercent = r.required<double>("cpuTotalPercent");
    s.gpuTotalPercent = r.required<double>("gpuTotalPercent");
    s.memoryUsedPercent = r.required<double>("memoryUsedPercent");
    s.swapUsedBytes = r.required<std::int64_t>("swapUsedBytes");
    s.cpuTempCelsius = r.optional<double>("cpuTempCelsius");
    s.gpuTempCelsius = r.optional<double>("gpuTempCelsius");
    s.socTempCelsius = r.optional<double>("socTempCelsius");
    s.fanMaxRPM = r.optional<std::int64_t>("fanMaxRPM");
    s.systemWatts = r.optional<double>("systemWatts");
    s.healthScore = r.required<std::int64_t>("healthScore");
    s.thermalState = r.required<std::string>("thermalState");
    s.nvmeHealthPercent = r.optional<std::int64_t>("nvmeHealthPercent");
}

} // namespace zentokit
