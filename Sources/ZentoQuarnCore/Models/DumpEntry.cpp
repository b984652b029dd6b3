/*
 * Converts a dump entry to and from a flat JSON object. `payloadJSON` travels as a string, so its
 * text is escaped rather than nested as JSON.
 */
#include "ZentoQuarnCore/Models/DumpEntry.hpp"

#include <nlohmann/json.hpp>

#include "ZentoQuarnCore/Models/RecordCoding.hpp"

namespace zentoquarn {

using namespace recordcoding;

void to_json(nlohmann::json& json, const DumpEntry& entry) {
    json = nlohmann::json{
        {"id", encodeUUID(entry.id)},       {"receivedAt", encodeDate(entry.receivedAt)},
        {"origin", entry.origin},           {"label", entry.label},
        {"payloadJSON", entry.payloadJSON}, {"colorTag", entry.colorTag},
    };
}

void from_json(const nlohmann::json& json, DumpEntry& entry) {
    DumpEntry decoded;
    decoded.id = decodeUUID(json.at("id"));
    decoded.receivedAt = decodeDate(json.at("receivedAt"));
    decoded.origin = json.at("origin").get<std::string>();
    decoded.label = json.at("label").get<std::string>();
    decoded.payloadJSON = json.at("payloadJSON").get<std::string>();
    decoded.colorTag = json.at("colorTag").get<std::string>();
    // Reached only once every key has been read; a throw before this leaves `entry` untouched.
    entry = std::move(decoded);
}

} // namespace zentoquarn
