/*
 * Builds AI configurations with provider defaults filled in, and converts them to and from JSON.
 */
#include "ZentoKit/Cloud/ZentoAIConfig.hpp"

namespace zentokit {

ZentoAIConfig ZentoAIConfig::make(ZentoAIProvider provider, std::optional<std::string> endpointURL,
                                  std::optional<std::string> model) {
    ZentoAIConfig config;
    config.provider = provider;
    // Only an absent value selects the default, so an empty string passed by the caller stays
    // empty.
    config.endpointURL = endpointURL ? std::move(*endpointURL) : defaultEndpoint(provider);
    config.model = model ? std::move(*model) : defaultModel(provider);
    return config;
}

void to_json(nlohmann::json& json, const ZentoAIConfig& config) {
    json = nlohmann::json{{"provider", config.provider}, {"endpointURL", config.endpointURL}, {"model", config.model}};
}

// Members are read into a temporary, and config is assigned last. If a member is missing or has
// the wrong type, the exception leaves the caller's config as it was.
void from_json(const nlohmann::json& json, ZentoAIConfig& config) {
    ZentoAIConfig decoded;
    decoded.provider = json.at("provider").get<ZentoAIProvider>();
    decoded.endpointURL = json.at("endpointURL").get_ref<const std::string&>();
    decoded.model = json.at("model").get_ref<const std::string&>();
    config = std::move(decoded);
}

} // namespace zentokit
