#include "ZentoKit/System/ZentoMerloLiveStatus.hpp"

#include "ZentoKit/System/LiveRecordFields.hpp"

#include <algorithm>

namespace zentokit {

using suite::FieldReader;
using suite::FieldWriter;
using suite::TimePoint;

ZentoMerloOffloadLiveProgress ZentoMerloOffloadLiveProgress::make(ZentoMerloOffloadLiveProgress fields) {
    fields.totalSteps = std::max<std::int64_t>(fields.totalSteps, 1);
    fields.fractionCompleted = suite::clampUnit(fields.fractionCompleted, 0, 1);
    return fields;
}

bool ZentoMerloLiveStatus::isFresh(TimePoint now, double maxAgeSeconds) const {
    return suite::isFreshRecord(timestamp, senderPID, now, maxAgeSeconds);
}

bool ZentoMerloLiveStatus::hasVirtualDiskExpansion() const {
    return activeDiskPoolCount > 0 || mountedSparseDiskCount > 0 || mountedRAMDiskCount > 0;
}

std::int64_t ZentoMerloLiveStatus::totalVirtualPoolCapacityBytes() const {
    return suite::saturatingAdd(diskPoolVirtualBytes, sparseDiskVirtualBytes);
}

std::int64_t ZentoMerloLiveStatus::totalVirtualDiskActualBytes() const {
    return suite::saturatingAdd(diskPoolActualDiskBytes, sparseDiskActualBytes);
}

void to_json(nlohmann::json& json, const ZentoMerloOffloadLiveProgress& p) {
    json = FieldWriter()
               .put("timestamp", p.timestamp)
               .put("isRunning", p.isRunning)
               .put("isCompletedSummary", p.isCompletedSummary)
               .put("stepIndex", p.stepIndex)
               .put("totalSteps", p.totalSteps)
               .put("fractionCompleted", p.fractionCompleted)
               .put("phaseTitleEN", p.phaseTitleEN)
               .put("phaseTitleTR", p.phaseTitleTR)
               .put("detailEN", p.detailEN)
               .put("detailTR", p.detailTR)
               .put("allocatedBytes", p.allocatedBytes)
               .put("targetBytes", p.targetBytes)
               .put("frozenAppNames", p.frozenAppNames)
               .put("livePressure", p.livePressure)
               .take();
}

void from_json(const nlohmann::json& json, ZentoMerloOffloadLiveProgress& p) {
    const FieldReader r(json);
    p.timestamp = r.required<TimePoint>("timestamp");
    p.isRunning = r.required<bool>("isRunning");
    p.isCompletedSummary = r.required<bool>("isCompletedSummary");
    p.stepIndex = r.required<std::int64_t>("stepIndex");
    p.totalSteps = r.required<std::int64_t>("totalSteps");
    p.fractionCompleted = r.required<double>("fractionCompleted");
    p.phaseTitleEN = r.required<std::string>("phaseTitleEN");
    p.phaseTitleTR = r.required<std::string>("phaseTitleTR");
    p.detailEN = r.required<std::string>("detailEN");
    p.detailTR = r.required<std::string>("detailTR");
    p.allocatedBytes = r.required<std::int64_t>("allocatedBytes");
    p.targetBytes = r.required<std::int64_t>("targetBytes");
    p.frozenAppNames = r.required<std::vector<std::string>>("frozenAppNames");
    p.livePressure = r.required<std::string>("livePressure");
}

void to_json(nlohmann::json& json, const ZentoMerloLiveStatus& s) {
    FieldWriter w;
    w.put("timestamp", s.timestamp)
        .put("senderPID", s.senderPID)
        .put("physicalTotalBytes", s.physicalTotalBytes)
        .put("physicalUsedBytes", s.physicalUsedBytes)
        .put("compressedBytes", s.compressedBytes)
        .put("usedPercent", s.usedPercent)
        .put("swapTotalBytes", s.swapTotalBytes)
        .put("swapUsedBytes", s.swapUsedBytes)
        .put("swapFileCount", s.swapFileCount)
        .put("swapEncrypted", s.swapEncrypted)
        .put("pressureLevel", s.pressureLevel)
        .put("healthScore", s.healthScore)
        .put("activeDiskPoolCount", s.activeDiskPoolCount)
        .put("diskPoolVirtualBytes", s.diskPoolVirtualBytes)
        .put("diskPoolActualDiskBytes", s.diskPoolActualDiskBytes)
        .put("diskPoolNames", s.diskPoolNames)
        .put("mountedSparseDiskCount", s.mountedSparseDiskCount)
        .put("sparseDiskVirtualBytes", s.sparseDiskVirtualBytes)
        .put("sparseDiskActualBytes", s.sparseDiskActualBytes)
        .put("sparseDiskNames", s.sparseDiskNames)
        .put("mountedRAMDiskCount", s.mountedRAMDiskCount)
        .put("ramDiskTotalBytes", s.ramDiskTotalBytes)
        .put("ramDiskNames", s.ramDiskNames)
        .put("frozenAppCount", s.frozenAppCount)
        .put("frozenPIDs", s.frozenPIDs)
        .put("reclaimedFromFrozenBytes", s.reclaimedFromFrozenBytes)
        .put("offloadProgress", s.offloadProgress);
    json = w.take();
}

void from_json(const nlohmann::json& json, ZentoMerloLiveStatus& s) {
    const FieldReader r(json);
    s.timestamp = r.required<TimePoint>("timestamp");
    s.senderPID = r.required<std::int32_t>("senderPID");
    s.physicalTotalBytes = r.required<std::int64_t>("physicalTotalBytes");
    s.physicalUsedBytes = r.required<std::int64_t>("physicalUsedBytes");
    s.compressedBytes = r.required<std::int64_t>("compressedBytes");
    s.usedPercent = r.required<double>("usedPercent");
    s.swapTotalBytes = r.required<std::int64_t>("swapTotalBytes");
    s.swapUsedBytes = r.required<std::int64_t>("swapUsedBytes");
    s.swapFileCount = r.required<std::int64_t>("swapFileCount");
    s.swapEncrypted = r.required<bool>("swapEncrypted");
    s.pressureLevel = r.required<std::string>("pressureLevel");
    s.healthScore = r.required<std::int64_t>("healthScore");
    s.activeDiskPoolCount = r.required<std::int64_t>("activeDiskPoolCount");
    s.diskPoolVirtualBytes = r.required<std::int64_t>("diskPoolVirtualBytes");
    s.diskPoolActualDiskBytes = r.required<std::int64_t>("diskPoolActualDiskBytes");
    s.diskPoolNames = r.required<std::vector<std::string>>("diskPoolNames");
    s.mountedSparseDiskCount = r.required<std::int64_t>("mountedSparseDiskCount");
    s.sparseDiskVirtualBytes = r.required<std::int64_t>("sparseDiskVirtualBytes");
    s.sparseDiskActualBytes = r.required<std::int64_t>("sparseDiskActualBytes");
    s.sparseDiskNames = r.required<std::vector<std::string>>("sparseDiskNames");
    s.mountedRAMDiskCount = r.required<std::int64_t>("mountedRAMDiskCount");
    s.ramDiskTotalBytes = r.required<std::int64_t>("ramDiskTotalBytes");
    s.ramDiskNames = r.required<std::vector<std::string>>("ramDiskNames");
    s.frozenAppCount = r.required<std::int64_t>("frozenAppCount");
    s.frozenPIDs = r.required<std::vector<std::int32_t>>("frozenPIDs");
    s.reclaimedFromFrozenBytes = r.required<std::int64_t>("reclaimedFromFrozenBytes");
    s.offloadProgress = r.optional<ZentoMerloOffloadLiveProgress>("offloadProgress");
}

} // namespace zentokit
