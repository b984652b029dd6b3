/*
 * Converts catalog metadata to and from JSON. Decoding is strict, so a caller gets a complete
 * value or none, and both directions take the origin's spelling from rawValue.
 */
#include "ZentoKit/Cloud/ZentoAIModelSyncMeta.hpp"

namespace zentokit {

std::string_view rawValue(ZentoAICatalogOrigin origin) {
    switch (origin) {
    case ZentoAICatalogOrigin::remote: return "remote";
    case ZentoAICatalogOrigin::localCache: return "localCache";
    case ZentoAICatalogOrigin::bundled: return "bundled";
    }
    return "bundled";
}

// Compares against rawValue instead of repeating the texts. The match is exact, so "Remote" is
// unknown, and a new origin must join this list to be readable.
std::optional<ZentoAICatalogOrigin> catalogOriginFromRawValue(std::string_view raw) {
    for (auto origin : {ZentoAICatalogOrigin::remote, ZentoAICatalogOrigin::localCache, ZentoAICatalogOrigin::bundled}) {
        if (rawValue(origin) == raw) {
            return origin;
        }
    }
    return std::nullopt;
}

std::optional<ZentoAIModelSyncMeta> ZentoAIModelSyncMeta::decode(const nlohmann::json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    // The lambda cannot return from decode itself, so it records a wrong type here. That keeps a
    // number under "etag" distinct from a missing "etag": the first rejects the whole value, the
    // second is allowed.
    bool wellTyped = true;
    auto optionalText = [&](const char* key) -> std::optional<std::string> {
        auto it = value.find(key);
        if (it == value.end() || it->is_null()) {
            return std::nullopt;
        }
        if (!it->is_string()) {
            wellTyped = false;
            return std::nullopt;
        }
        return it->get<std::string>();
    };
    ZentoAIModelSyncMeta meta;
    meta.etag = optionalText("etag");
    meta.lastSyncedAt = optionalText("lastSyncedAt");
    meta.lastCheckedAt = optionalText("lastCheckedAt");
    auto sourceUrl = optionalText("sourceUrl");
    meta.catalogVersion = optionalText("catalogVersion");
    auto origin = optionalText("origin");
    // Tested after all members are read, so one check covers every type error.
    if (!wellTyped || !sourceUrl || !origin) {
        return std::nullopt;
    }
    auto knownOrigin = catalogOriginFromRawValue(*origin);
    if (!knownOrigin) {
        return std::nullopt;
    }
    meta.sourceUrl = *sourceUrl;
    meta.origin = *knownOrigin;
    return meta;
}

void to_json(nlohmann::json& json, const ZentoAIModelSyncMeta& meta) {
    // Written unconditionally because decode rejects an object lacking either member.
    json = nlohmann::json{{"sourceUrl", meta.sourceUrl}, {"origin", rawValue(meta.origin)}};
    auto put = [&](const char* key, const std::optional<std::string>& value) {
        if (value) {
            json[key] = *value;
        }
    };
    put("etag", meta.etag);
    put("lastSyncedAt", meta.lastSyncedAt);
    put("lastCheckedAt", meta.lastCheckedAt);
    put("catalogVersion", meta.catalogVersion);
}

} // namespace zentokit
