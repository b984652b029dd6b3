#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace zentokit {

// Where the registry's current catalog came from.
enum class ZentoAICatalogOrigin { remote, localCache, bundled };

std::string_view rawValue(ZentoAICatalogOrigin origin);
std::optional<ZentoAICatalogOrigin> catalogOriginFromRawValue(std::string_view raw);

// What the registry knows about its current catalog; kept as "sync-meta.json"
// beside the cached catalog. Times are ISO 8601 texts ("2026-12-14T05:41:55Z").
struct ZentoAIModelSyncMeta {
    std::optional<std::string> etag;
    std::optional<std::string> lastSyncedAt;
    std::optional<std::string> lastCheckedAt;
    std::string sourceUrl;
    std::optional<std::string> catalogVersion;
    ZentoAICatalogOrigin origin = ZentoAICatalogOrigin::bundled;

    // Absent for anything but an object with a text `sourceUrl`, a known
    // `origin` and, where present and not null, texts for the other members.
    static std::optional<ZentoAIModelSyncMeta> decode(const nlohmann::json& value);

    bool operator==(const ZentoAIModelSyncMeta&) const = default;
};

// Absent optionals are left out.
void to_json(nlohmann::json& json, const ZentoAIModelSyncMeta& meta);

} // namespace zentokit
