#pragma once

#include "Platform/Iso8601.hpp"
#include "Platform/UUID.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zentoquarn {

// Why a stored record could not be read. Reading never coerces: a number is
// not a string, a string is not a boolean, 1.5 is not an integer.
class JSONDecodingError : public std::runtime_error {
public:
    enum class Kind { keyNotFound, typeMismatch, dataCorrupted };

    JSONDecodingError(Kind kind, std::string key, const std::string& detail);

    Kind kind() const { return kind_; }
    const std::string& key() const { return key_; }

private:
    Kind kind_;
    std::string key_;
};

// Reads the fields of one JSON object under the stored records' rules: a
// required key that is missing or null is an error; an optional key that is
// missing or null is absent; a defaulted key that is missing or null takes its
// default; keys nobody asks for are ignored.
class JSONFieldReader {
public:
    // Throws typeMismatch when `value` is not an object.
    JSONFieldReader(const nlohmann::json& value, std::string_view recordName);

    // The value under `key`, or null when it is missing or null.
    const nlohmann::json* find(std::string_view key) const;
    const nlohmann::json& require(std::string_view key) const;

    std::string requiredString(std::string_view key) const;
    std::optional<std::string> optionalString(std::string_view key) const;
    std::string string(std::string_view key, std::string_view fallback) const;
    std::vector<std::string> strings(std::string_view key, std::vector<std::string> fallback) const;

    bool boolean(std::string_view key, bool fallback) const;

    std::int64_t requiredInt64(std::string_view key) const;
    std::uint16_t port(std::string_view key, std::uint16_t fallback) const;

    platform::UUID requiredUUID(std::string_view key) const;
    std::optional<platform::UUID> optionalUUID(std::string_view key) const;

    platform::iso8601::TimePoint requiredDate(std::string_view key) const;
    std::optional<platform::iso8601::TimePoint> optionalDate(std::string_view key) const;

    // An enumeration written as its raw value, matched exactly.
    template <typename Enum, typename FromRaw>
    Enum enumeration(std::string_view key, Enum fallback, FromRaw fromRawValue) const {
        const nlohmann::json* value = find(key);
        if (value == nullptr) {
            return fallback;
        }
        const std::string raw = stringValue(*value, key);
        if (auto parsed = fromRawValue(raw)) {
            return *parsed;
        }
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, std::string(key),
                                "unknown value \"" + raw + "\"");
    }

    // A nested record, or an array of them, read with the record's from_json.
    template <typename Record> std::optional<Record> optionalRecord(std::string_view key) const {
        const nlohmann::json* value = find(key);
        if (value == nullptr) {
            return std::nullopt;
        }
        return value->template get<Record>();
    }
    template <typename Record> std::vector<Record> requiredRecords(std::string_view key) const {
        const nlohmann::json& value = require(key);
        if (!value.is_array()) {
            throw mismatch(key, "an array");
        }
        std::vector<Record> records;
        records.reserve(value.size());
        for (const auto& element : value) {
            records.push_back(element.template get<Record>());
        }
        return records;
    }

private:
    std::string stringValue(const nlohmann::json& value, std::string_view key) const;
    JSONDecodingError mismatch(std::string_view key, std::string_view expected) const;

    const nlohmann::json& object_;
    std::string recordName_;
};

// Writes stored records the way both programs expect to find them: keys sorted
// at every level (the object type keeps them sorted), two-space indentation,
// UTF-8. Text that is not valid UTF-8 is written with replacement characters
// rather than failing the whole file.
std::string prettyPrintedJSON(const nlohmann::json& value);

} // namespace zentoquarn
