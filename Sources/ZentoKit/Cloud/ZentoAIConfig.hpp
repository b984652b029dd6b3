#pragma once

#include "ZentoKit/Cloud/ZentoAIProvider.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace zentokit {

// Which back end a host's AI requests go to: the provider, the complete URL
// that chat requests are POSTed to, and the model id sent with each request.
struct ZentoAIConfig {
    ZentoAIProvider provider = ZentoAIProvider::ollamaLocal;
    std::string endpointURL;
    std::string model;

    // A missing endpoint or model takes the provider's default; present
    // values, empty ones included, are kept as given.
    static ZentoAIConfig make(ZentoAIProvider provider, std::optional<std::string> endpointURL = std::nullopt,
                              std::optional<std::string> model = std::nullopt);

    bool operator==(const ZentoAIConfig&) const = default;
};

// {"provider", "endpointURL", "model"}: all three required when decoding
// (nlohmann's exceptions on a missing or ill-typed member), unknown members
// ignored, all three always written.
void to_json(nlohmann::json& json, const ZentoAIConfig& config);
void from_json(const nlohmann::json& json, ZentoAIConfig& config);

} // namespace zentokit
