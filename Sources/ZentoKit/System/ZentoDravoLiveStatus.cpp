/*
 * Converts one status record to JSON and back, and tells whether a record is recent enough to
 * show. Writing and reading name the same eleven keys, so a field added to one side has to be
 * added to the other. No count is limited on the way in or out; a negative one would pass through
 * as it is.
 */
#include "ZentoKit/System/ZentoDravoLiveStatus.hpp"

#include "ZentoKit/System/LiveRecordFields.hpp"

namespace zentokit {

using suite::FieldReader;
using suite::FieldWriter;
using suite::TimePoint;

// The caller supplies `now`, so no clock is read here and several records can be judged against
// the same instant.
bool ZentoDravoLiveStatus::isFresh(TimePoint now, double maxAgeSeconds) const {
    return suite::isFreshRecord(timestamp, senderPID, now, maxAgeSeconds);
}

void to_json(nlohmann::json& json, const ZentoDravoLiveStatus& s) {
    json = FieldWriter()
               .put("timestamp", s.timestamp)
               .put("senderPID", s.senderPID)
               .put("totalProcessCount", s.totalProcessCount)
               .put("unresponsiveCount", s.unresponsiveCount)
               .put("problematicCount", s.problematicCount)
               .put("unresponsiveAppNames", s.unresponsiveAppNames)
               .put("memoryLeakCount", s.memoryLeakCount)
               .put("autoFrozenPIDs", s.autoFrozenPIDs)
               .put("activeFocusProfileName", s.activeFocusProfileName)
               .put("reclaimedFocusBytes", s.reclaimedFocusBytes)
               .put("listeningPortCount", s.listeningPortCount)
               .take();
}

void from_json(const nlohmann::json& json, ZentoDravoLiveStatus& s) {
    const FieldReader r(json);
    // Fields go straight into `s` in this order; if a later read throws, the earlier ones have
    // already been replaced.
    s.timestamp = r.required<TimePoint>("timestamp");
    s.senderPID = r.required<std::int32_t>("senderPID");
    s.totalProcessCount = r.required<std::int64_t>("totalProcessCount");
    s.unresponsiveCount = r.required<std::int64_t>("unresponsiveCount");
    s.problematicCount = r.required<std::int64_t>("problematicCount");
    s.unresponsiveAppNames = r.required<std::vector<std::string>>("unresponsiveAppNames");
    s.memoryLeakCount = r.required<std::int64_t>("memoryLeakCount");
    s.autoFrozenPIDs = r.required<std::vector<std::int32_t>>("autoFrozenPIDs");
    // The one field that may be empty, so it is read as an optional.
    s.activeFocusProfileName = r.optional<std::string>("activeFocusProfileName");
    s.reclaimedFocusBytes = r.required<std::int64_t>("reclaimedFocusBytes");
    s.listeningPortCount = r.required<std::int64_t>("listeningPortCount");
}

} // namespace zentokit
