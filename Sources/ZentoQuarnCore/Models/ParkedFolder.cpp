/*
 * Shortens a parked folder's path for display and converts the record to and from JSON. Writing
 * leaves out the last scan time when there is none, and reading accepts that gap.
 */
#include "ZentoQuarnCore/Models/ParkedFolder.hpp"

#include "Platform/FilePath.hpp"
#include "Platform/Paths.hpp"
#include "ZentoQuarnCore/Models/JSONFields.hpp"

namespace zentoquarn {

std::string ParkedFolder::displayName() const {
    // Trailing slashes go first so that the character after the prefix is the separator. With home
    // kept as "/home/ann/", the path "/home/ann/site" would be tested at its "s" and stay
    // unshortened.
    const std::string home = platform::withoutTrailingSlashes(platform::Paths::home().string());
    // Only a whole leading folder is shortened: "/home/ann" must not turn
    // "/home/anna/site" into "~a/site".
    const bool insideHome = home != "/" && path.starts_with(home) &&
                            (path.size() == home.size() || path[home.size()] == '/');
    // Appended, not "~" + a temporary: GCC 12 warns falsely of an overlapping copy there.
    return insideHome ? std::string("~").append(path, home.size()) : path;
}

void to_json(nlohmann::json& json, const ParkedFolder& folder) {
    json = nlohmann::json::object();
    json["id"] = folder.id.string();
    json["path"] = folder.path;
    json["addedAt"] = platform::iso8601::format(folder.addedAt);
    if (folder.lastScannedAt) {
        json["lastScannedAt"] = platform::iso8601::format(*folder.lastScannedAt);
    }
    json["discoveredCount"] = folder.discoveredCount;
}

void from_json(const nlohmann::json& json, ParkedFolder& folder) {
    const JSONFieldReader fields(json, "ParkedFolder");
    // The record is built whole before it is assigned, so a field that throws leaves the target as
    // it was.
    folder = ParkedFolder{
        .id = fields.requiredUUID("id"),
        .path = fields.requiredString("path"),
        .addedAt = fields.requiredDate("addedAt"),
        .lastScannedAt = fields.optionalDate("lastScannedAt"),
        .discoveredCount = fields.requiredInt64("discoveredCount"),
    };
}

} // namespace zentoquarn
