/*
 * Converts record identifiers and dates to and from their JSON text. Decoding throws in two
 * places: get refuses a value that is not a string, and the explicit check refuses a string that
 * does not parse.
 */
#include "ZentoQuarnCore/Models/RecordCoding.hpp"

#include "Platform/Iso8601.hpp"

namespace zentoquarn::recordcoding {

std::string encodeUUID(const platform::UUID& id) { return id.string(); }

platform::UUID decodeUUID(const nlohmann::json& value) {
    auto parsed = platform::UUID::parse(value.get<std::string>());
    if (!parsed) {
        // The value is passed along so that nlohmann can name its place in the document when its
        // extended diagnostics are enabled.
        throw nlohmann::json::other_error::create(501, "malformed UUID", &value);
    }
    return *parsed;
}

std::string encodeDate(std::chrono::system_clock::time_point time) { return platform::iso8601::format(time); }

std::chrono::system_clock::time_point decodeDate(const nlohmann::json& value) {
    auto parsed = platform::iso8601::parse(value.get<std::string>());
    if (!parsed) {
        throw nlohmann::json::other_error::create(501, "malformed ISO-8601 date", &value);
    }
    return *parsed;
}

} // namespace zentoquarn::recordcoding
