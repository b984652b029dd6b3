/*
 * Keeps the texts shown and stored for each import source in one table and converts sources to and
 * from JSON strings. Going from source to text indexes the table by the enumerator's number; going
 * from text to source searches the rows and returns the `source` held there.
 */
#include "ZentoQuarnCore/Models/ExternalEnvironmentSource.hpp"

namespace zentoquarn {

namespace {

struct SourceTexts {
    ExternalEnvironmentSource source;
    std::string_view raw;
    std::string_view display;
    std::string_view badge;
    std::string_view symbol;
};

// Rows must follow the enumerators' numeric order. With two rows swapped, parsing would still
// work, as it uses the row's own `source`, but `rawValue` would return the other one's text and a
// written source would read back as a different one.
constexpr std::array<SourceTexts, 8> kTexts = {{
    {ExternalEnvironmentSource::laravelHerd, "laravelHerd", "Laravel Herd", "Herd", "flame.fill"},
    {ExternalEnvironmentSource::laravelValet, "laravelValet", "Laravel Valet", "Valet", "hare.fill"},
    {ExternalEnvironmentSource::xampp, "xampp", "XAMPP", "XAMPP", "server.rack"},
    {ExternalEnvironmentSource::mamp, "mamp", "MAMP / MAMP PRO", "MAMP", "cylinder.split.1x2.fill"},
    {ExternalEnvironmentSource::servBay, "servBay", "ServBay", "ServBay", "shippingbox.fill"},
    {ExternalEnvironmentSource::localWP, "localWP", "Local (LocalWP)", "LocalWP", "globe"},
    {ExternalEnvironmentSource::homebrewWebServer, "homebrewWebServer", "Nginx / Apache", "Web Server", "network"},
    {ExternalEnvironmentSource::customConfig, "customConfig", "Custom File / Folder", "Custom", "doc.badge.gearshape"},
}};

const SourceTexts& textsOf(ExternalEnvironmentSource source) { return kTexts[static_cast<std::size_t>(source)]; }

} // namespace

// An exact match, letter case included: "mamp" is found, "MAMP" is not.
std::optional<ExternalEnvironmentSource> externalEnvironmentSourceFromRawValue(std::string_view raw) {
    for (const SourceTexts& texts : kTexts) {
        if (texts.raw == raw) {
            return texts.source;
        }
    }
    return std::nullopt;
}

std::string_view rawValue(ExternalEnvironmentSource source) { return textsOf(source).raw; }
std::string_view displayName(ExternalEnvironmentSource source) { return textsOf(source).display; }
std::string_view shortBadge(ExternalEnvironmentSource source) { return textsOf(source).badge; }
std::string_view symbolName(ExternalEnvironmentSource source) { return textsOf(source).symbol; }

void to_json(nlohmann::json& json, ExternalEnvironmentSource source) { json = std::string(rawValue(source)); }

// A value that isn't a string already throws in `get`. An unknown name throws the same exception
// type, so callers can handle both alike, and `source` is assigned only after a match.
void from_json(const nlohmann::json& json, ExternalEnvironmentSource& source) {
    auto parsed = externalEnvironmentSourceFromRawValue(json.get<std::string>());
    if (!parsed) {
        throw nlohmann::json::type_error::create(302, "unknown import source " + json.dump(), &json);
    }
    source = *parsed;
}

} // namespace zentoquarn
