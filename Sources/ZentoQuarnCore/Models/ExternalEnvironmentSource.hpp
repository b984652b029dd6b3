#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace zentoquarn {

// The other local-server tools whose sites can be imported.
enum class ExternalEnvironmentSource {
    laravelHerd,
    laravelValet,
    xampp,
    mamp,
    servBay,
    localWP,
    homebrewWebServer,
    customConfig,
};

inline constexpr std::array<ExternalEnvironmentSource, 8> allExternalEnvironmentSources{
    ExternalEnvironmentSource::laravelHerd, ExternalEnvironmentSource::laravelValet,
    ExternalEnvironmentSource::xampp,       ExternalEnvironmentSource::mamp,
    ExternalEnvironmentSource::servBay,     ExternalEnvironmentSource::localWP,
    ExternalEnvironmentSource::homebrewWebServer, ExternalEnvironmentSource::customConfig};

// Exact, case-sensitive match of the raw value.
std::optional<ExternalEnvironmentSource> externalEnvironmentSourceFromRawValue(std::string_view raw);

// The case name; also the source's identity.
std::string_view rawValue(ExternalEnvironmentSource source);
std::string_view displayName(ExternalEnvironmentSource source);
std::string_view shortBadge(ExternalEnvironmentSource source);
// The symbol image drawn beside the source.
std::string_view symbolName(ExternalEnvironmentSource source);

// Encoded as the raw value; any other text fails to decode.
void to_json(nlohmann::json& json, ExternalEnvironmentSource source);
void from_json(const nlohmann::json& json, ExternalEnvironmentSource& source);

} // namespace zentoquarn
