#pragma once

#include "Platform/Iso8601.hpp"
#include "Platform/UUID.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zentoquarn {

// A folder whose direct sub-folders become sites.
struct ParkedFolder {
    platform::UUID id{};
    std::string path{};
    platform::iso8601::TimePoint addedAt{};
    std::optional<platform::iso8601::TimePoint> lastScannedAt{};
    // How many sites the last scan found.
    std::int64_t discoveredCount = 0;

    // The path with the user's home folder written as "~".
    std::string displayName() const;

    bool operator==(const ParkedFolder&) const = default;
};

// Every key but `lastScannedAt` is required when reading.
void to_json(nlohmann::json& json, const ParkedFolder& folder);
void from_json(const nlohmann::json& json, ParkedFolder& folder);

} // namespace zentoquarn
