/*
 * Converts the whole site registry to and from one JSON object. When writing, both lists go
 * through the to_json overloads of their element types.
 */
#include "ZentoQuarnCore/Models/SiteRegistrySnapshot.hpp"

#include "ZentoQuarnCore/Models/JSONFields.hpp"

namespace zentoquarn {

void to_json(nlohmann::json& json, const SiteRegistrySnapshot& snapshot) {
    json = nlohmann::json::object();
    json["schemaVersion"] = snapshot.schemaVersion;
    json["updatedAt"] = platform::iso8601::format(snapshot.updatedAt);
    json["parkedFolders"] = snapshot.parkedFolders;
    json["sites"] = snapshot.sites;
}

void from_json(const nlohmann::json& json, SiteRegistrySnapshot& snapshot) {
    const JSONFieldReader fields(json, "SiteRegistrySnapshot");
    // The snapshot is replaced only once all four fields have been read, so one malformed record
    // fails the whole read and leaves the old content in place.
    snapshot = SiteRegistrySnapshot{
        .schemaVersion = fields.requiredInt64("schemaVersion"),
        .updatedAt = fields.requiredDate("updatedAt"),
        .parkedFolders = fields.requiredRecords<ParkedFolder>("parkedFolders"),
        .sites = fields.requiredRecords<LocalSite>("sites"),
    };
}

} // namespace zentoquarn
