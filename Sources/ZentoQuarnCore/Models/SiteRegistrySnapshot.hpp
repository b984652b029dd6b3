#pragma once

#include "Platform/Iso8601.hpp"
#include "ZentoQuarnCore/Models/LocalSite.hpp"
#include "ZentoQuarnCore/Models/ParkedFolder.hpp"

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

namespace zentoquarn {

// The whole content of `sites.json`.
struct SiteRegistrySnapshot {
    // Every write stores the current format; reading accepts any number.
    static constexpr std::int64_t currentSchemaVersion = 1;

    std::int64_t schemaVersion = currentSchemaVersion;
    platform::iso8601::TimePoint updatedAt{};
    std::vector<ParkedFolder> parkedFolders{};
    std::vector<LocalSite> sites{};

    bool operator==(const SiteRegistrySnapshot&) const = default;
};

// All four keys are required when reading.
void to_json(nlohmann::json& json, const SiteRegistrySnapshot& snapshot);
void from_json(const nlohmann::json& json, SiteRegistrySnapshot& snapshot);

} // namespace zentoquarn
