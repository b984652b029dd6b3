#include "ZentoKit/Cloud/ZentoGatewayAIModelsResponse.hpp"

#include "ZentoKit/Utilities/ZentoJSONFieldReader.hpp"

#include <nlohmann/json.hpp>

namespace zentokit {

void to_json(nlohmann::json& json, const ZentoGatewayAIProvider& provider) {
    json = nlohmann::json{{"id", provider.id},
                          {"name", provider.name},
                          {"description", provider.description},
                          {"status", provider.status},
                          {"price_multiplier", provider.priceMultiplier},
                          {"hold_usd", provider.holdUSD},
                          {"models", provider.models}};
}

void from_json(const nlohmann::json& json, ZentoGatewayAIProvider& provider) {
    const ZentoJSONFieldReader reader(json, "ZentoGatewayAIProvider");
    ZentoGatewayAIProvider decoded;
    decoded.id = reader.requiredString("id");
    decoded.name = reader.requiredString("name");
    decoded.description = reader.requiredString("description");
    decoded.status = reader.requiredString("status");
    decoded.priceMultiplier = reader.requiredDouble("price_multiplier");
    decoded.holdUSD = reader.requiredDouble("hold_usd");
    decoded.models = reader.requiredStrings("models");
    provider = std::move(decoded);
}

void to_json(nlohmann::json& json, const ZentoGatewayAIModelsResponse& response) {
    json = nlohmann::json{{"credit_unit_micros", response.creditUnitMicros},
                          {"providers", response.providers},
                          {"aliases", response.aliases}};
}

void from_json(const nlohmann::json& json, ZentoGatewayAIModelsResponse& response) {
    const ZentoJSONFieldReader reader(json, "ZentoGatewayAIModelsResponse");
    ZentoGatewayAIModelsResponse decoded;
    decoded.creditUnitMicros = reader.requiredInt64("credit_unit_micros");
    decoded.providers = reader.requiredRecords<ZentoGatewayAIProvider>("providers");
    decoded.aliases = reader.requiredStrings("aliases");
    response = std::move(decoded);
}

} // namespace zentokit
