#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace zentokit {

// One provider of the gateway's AI model list.
struct ZentoGatewayAIProvider {
    std::string id;
    std::string name;
    std::string description;
    std::string status;
    double priceMultiplier = 0;
    double holdUSD = 0;
    std::vector<std::string> models;

    bool operator==(const ZentoGatewayAIProvider&) const = default;
};

// The reply of the gateway's AI model list.
struct ZentoGatewayAIModelsResponse {
    // Taken as sent (no lower bound, unlike the profile's).
    std::int64_t creditUnitMicros = 0;
    std::vector<ZentoGatewayAIProvider> providers;
    std::vector<std::string> aliases;

    bool operator==(const ZentoGatewayAIModelsResponse&) const = default;
};

void to_json(nlohmann::json& json, const ZentoGatewayAIProvider& provider);
void from_json(const nlohmann::json& json, ZentoGatewayAIProvider& provider);
void to_json(nlohmann::json& json, const ZentoGatewayAIModelsResponse& response);
void from_json(const nlohmann::json& json, ZentoGatewayAIModelsResponse& response);

} // namespace zentokit
