/*
 * Reads typed values out of one JSON object and writes JSON back as indented text. The field
 * readers first settle presence through find or require, then check the stored JSON type, and only
 * then convert. The explicit type checks matter because nlohmann's own get converts between
 * numbers and booleans without complaint. Failures found here are thrown as JSONDecodingError,
 * whose kind tells a missing key, a wrong type and an unusable value apart.
 */
#include "ZentoQuarnCore/Models/JSONFields.hpp"

#include <limits>

namespace zentoquarn {

// The base class is initialized first, so the message is built from key before key is moved into
// key_. An empty key, used when the record as a whole is wrong, leaves out the quoted prefix.
JSONDecodingError::JSONDecodingError(Kind kind, std::string key, const std::string& detail)
    : std::runtime_error(key.empty() ? detail : "\"" + key + "\": " + detail), kind_(kind), key_(std::move(key)) {}

// Only a reference to the JSON value is kept, so that value must outlive the reader; the record
// name is copied.
JSONFieldReader::JSONFieldReader(const nlohmann::json& value, std::string_view recordName)
    : object_(value), recordName_(recordName) {
    if (!value.is_object()) {
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "",
                                recordName_ + " must be a JSON object");
    }
}

// Treats a stored null like a missing key, and the other readers inherit that rule from here. The
// returned pointer refers into the caller's JSON and is valid only while that JSON is unchanged.
const nlohmann::json* JSONFieldReader::find(std::string_view key) const {
    const auto found = object_.find(key);
    if (found == object_.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

const nlohmann::json& JSONFieldReader::require(std::string_view key) const {
    if (const nlohmann::json* value = find(key)) {
        return *value;
    }
    throw JSONDecodingError(JSONDecodingError::Kind::keyNotFound, std::string(key),
                            "missing in " + recordName_);
}

// Returns the error instead of throwing it, so the throw stands in the caller and the compiler
// sees that the path ends there.
JSONDecodingError JSONFieldReader::mismatch(std::string_view key, std::string_view expected) const {
    return JSONDecodingError(JSONDecodingError::Kind::typeMismatch, std::string(key),
                             "expected " + std::string(expected) + " in " + recordName_);
}

std::string JSONFieldReader::stringValue(const nlohmann::json& value, std::string_view key) const {
    if (!value.is_string()) {
        throw mismatch(key, "a string");
    }
    return value.get<std::string>();
}

std::string JSONFieldReader::requiredString(std::string_view key) const { return stringValue(require(key), key); }

std::optional<std::string> JSONFieldReader::optionalString(std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    return stringValue(*value, key);
}

// The fallback covers only a missing or null key: a stored empty string is returned as it is, and
// a value of another type throws.
std::string JSONFieldReader::string(std::string_view key, std::string_view fallback) const {
    return optionalString(key).value_or(std::string(fallback));
}

// A stored empty array gives an empty list, not the fallback. One element that is not a string
// rejects the whole array, so no partial list is returned.
std::vector<std::string> JSONFieldReader::strings(std::string_view key, std::vector<std::string> fallback) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr) {
        return fallback;
    }
    if (!value->is_array()) {
        throw mismatch(key, "an array of strings");
    }
    std::vector<std::string> result;
    result.reserve(value->size());
    for (const auto& element : *value) {
        if (!element.is_string()) {
            throw mismatch(key, "an array of strings");
        }
        result.push_back(element.get<std::string>());
    }
    return result;
}

bool JSONFieldReader::boolean(std::string_view key, bool fallback) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr) {
        return fallback;
    }
    if (!value->is_boolean()) {
        throw mismatch(key, "true or false");
    }
    return value->get<bool>();
}

std::int64_t JSONFieldReader::requiredInt64(std::string_view key) const {
    const nlohmann::json& value = require(key);
    // This branch has to come first, because is_number_integer is also true for unsigned values.
    // Reading 9223372036854775808, one above the signed maximum, straight as int64 would turn it
    // negative.
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, std::string(key),
                                    "number does not fit in 64 bits");
        }
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    // Floating-point values end up here, including 1.0, since the check looks at the stored type
    // and not at the value.
    if (!value.is_number_integer()) {
        throw mismatch(key, "an integer");
    }
    return value.get<std::int64_t>();
}

std::uint16_t JSONFieldReader::port(std::string_view key, std::uint16_t fallback) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr) {
        return fallback;
    }
    if (!value->is_number_integer()) {
        throw mismatch(key, "an integer");
    }
    // The parser stores non-negative integers as unsigned, while a value built in code from an int
    // is signed; the two tests accept either form. 8080 passes in both, whereas 65536 and -1 fail
    // both and reach the error below.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() <= std::numeric_limits<std::uint16_t>::max()) {
        return static_cast<std::uint16_t>(value->get<std::uint64_t>());
    }
    if (!value->is_number_unsigned() && value->get<std::int64_t>() >= 0 &&
        value->get<std::int64_t>() <= std::numeric_limits<std::uint16_t>::max()) {
        return static_cast<std::uint16_t>(value->get<std::int64_t>());
    }
    throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, std::string(key),
                            "port must lie between 0 and 65535");
}

platform::UUID JSONFieldReader::requiredUUID(std::string_view key) const {
    const std::string text = requiredString(key);
    if (auto parsed = platform::UUID::parse(text)) {
        return *parsed;
    }
    throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, std::string(key), "malformed UUID");
}

// Only absence gives nullopt. A key that is present but malformed still throws, through
// requiredUUID.
std::optional<platform::UUID> JSONFieldReader::optionalUUID(std::string_view key) const {
    if (find(key) == nullptr) {
        return std::nullopt;
    }
    return requiredUUID(key);
}

platform::iso8601::TimePoint JSONFieldReader::requiredDate(std::string_view key) const {
    const std::string text = requiredString(key);
    if (auto parsed = platform::iso8601::parse(text)) {
        return *parsed;
    }
    throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, std::string(key),
                            "date is not an ISO-8601 date-time");
}

// As with optionalUUID, text that is present but does not parse is an error and not an absent
// date.
std::optional<platform::iso8601::TimePoint> JSONFieldReader::optionalDate(std::string_view key) const {
    if (find(key) == nullptr) {
        return std::nullopt;
    }
    return requiredDate(key);
}

std::string prettyPrintedJSON(const nlohmann::json& value) {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

} // namespace zentoquarn
