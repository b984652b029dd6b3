/*
 * Converts a command envelope to JSON and back through the to_json and from_json overloads that
 * nlohmann::json finds by argument-dependent lookup. Writing leaves absent optionals out, while
 * reading takes a missing key and an explicit null alike. The UUID and date parsers report bad
 * text by an empty result, which is turned into a JSON exception here, so callers can treat it
 * like a wrong type or a missing key.
 */
#include "ZentoKit/System/ZentoSuiteCommandEnvelope.hpp"

#include "Platform/Iso8601.hpp"

#include <nlohmann/json.hpp>

#include <climits>

namespace zentokit {

namespace {

// Null counts as absent, but a present value of another type still throws from get.
template <typename T> std::optional<T> optionalField(const nlohmann::json& json, const char* key) {
    const auto found = json.find(key);
    if (found == json.end() || found->is_null()) return std::nullopt;
    return found->get<T>();
}

} // namespace

void to_json(nlohmann::json& json, const ZentoSuiteCommandEnvelope& envelope) {
    // The date is written in whole seconds, so an envelope read back can differ from the original
    // in its timestamp.
    json = nlohmann::json{{"id", envelope.id.string()},
                          {"timestamp", platform::iso8601::format(envelope.timestamp)},
                          {"sourceApp", envelope.sourceApp},
                          {"targetApp", envelope.targetApp},
                          {"kind", envelope.kind}};
    if (envelope.targetPID) json["targetPID"] = *envelope.targetPID;
    if (envelope.targetName) json["targetName"] = *envelope.targetName;
    if (envelope.payload) json["payload"] = *envelope.payload;
}

void from_json(const nlohmann::json& json, ZentoSuiteCommandEnvelope& envelope) {
    const auto id = platform::UUID::parse(json.at("id").get<std::string>());
    if (!id) throw nlohmann::json::other_error::create(501, "malformed command id", &json);
    const auto timestamp = platform::iso8601::parse(json.at("timestamp").get<std::string>());
    if (!timestamp) throw nlohmann::json::other_error::create(501, "malformed command timestamp", &json);
    // Both parsed values are checked before the first assignment, but a later throw leaves the
    // envelope partly overwritten, so its contents must not be used after an exception.
    envelope.id = *id;
    envelope.timestamp = *timestamp;
    envelope.sourceApp = json.at("sourceApp").get<ZentoSuiteApp>();
    envelope.targetApp = json.at("targetApp").get<ZentoSuiteApp>();
    envelope.kind = json.at("kind").get<ZentoSuiteCommandKind>();
    envelope.targetPID.reset();
    // Taken as raw JSON because get<std::int32_t> converts silently: 1.5 would become 1, and
    // 4294967297 would wrap to 1.
    if (const auto pid = optionalField<nlohmann::json>(json, "targetPID")) {
        // A signed 32-bit integer, not a fraction nor a number out of range.
        if (!pid->is_number_integer() || (pid->is_number_unsigned() && pid->get<std::uint64_t>() > INT32_MAX) ||
            (!pid->is_number_unsigned() && (pid->get<std::int64_t>() < INT32_MIN || pid->get<std::int64_t>() > INT32_MAX))) {
            throw nlohmann::json::type_error::create(302, "targetPID must be a 32-bit integer", &json);
        }
        envelope.targetPID = static_cast<std::int32_t>(pid->get<std::int64_t>());
    }
    envelope.targetName = optionalField<std::string>(json, "targetName");
    envelope.payload = optionalField<std::string>(json, "payload");
}

} // namespace zentokit
