#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zentokit {

// Why a JSON reply could not be read into a record. A missing member, a null
// member and a member of another type are told apart, as callers and tests
// need to know which one a peer sent.
class ZentoDecodingError : public std::runtime_error {
public:
    enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted };

    ZentoDecodingError(Kind kind, std::string record, std::string key, const std::string& expected);

    Kind kind() const { return kind_; }
    const std::string& record() const { return record_; }
    const std::string& key() const { return key_; }

private:
    Kind kind_;
    std::string record_;
    std::string key_;
};

// Reads the members of one JSON object, never coercing: a string is no number,
// 1.5 is no integer, an integer beyond the signed 64-bit range is none either.
// `required*` fail on a missing or null member; `optional*` answer nothing for
// both; any other type fails both. Members nobody asks for are ignored.
// The JSON document in `text`; dataCorrupted when it is not JSON.
nlohmann::json parseJSONDocument(std::string_view text, std::string_view recordName);

class ZentoJSONFieldReader {
public:
    // Throws typeMismatch when `value` is not an object.
    ZentoJSONFieldReader(const nlohmann::json& value, std::string_view recordName);

    std::string requiredString(std::string_view key) const;
    std::optional<std::string> optionalString(std::string_view key) const;
    std::int64_t requiredInt64(std::string_view key) const;
    std::optional<std::int64_t> optionalInt64(std::string_view key) const;
    double requiredDouble(std::string_view key) const;
    std::optional<double> optionalDouble(std::string_view key) const;
    std::optional<bool> optionalBool(std::string_view key) const;
    std::vector<std::string> requiredStrings(std::string_view key) const;

    // A nested record or a list of them, read with the record's `from_json`
    // (one bad element fails the whole list).
    template <typename Record> std::optional<Record> optionalRecord(std::string_view key) const {
        const nlohmann::json* value = present(key);
        if (value == nullptr) {
            return std::nullopt;
        }
        return value->template get<Record>();
    }
    template <typename Record> std::optional<std::vector<Record>> optionalRecords(std::string_view key) const {
        const nlohmann::json* value = present(key);
        if (value == nullptr) {
            return std::nullopt;
        }
        return records<Record>(*value, key);
    }
    template <typename Record> std::vector<Record> requiredRecords(std::string_view key) const {
        return records<Record>(require(key), key);
    }

private:
    // The member, or nothing when it is missing or null.
    const nlohmann::json* present(std::string_view key) const;
    const nlohmann::json& require(std::string_view key) const;
    ZentoDecodingError mismatch(std::string_view key, std::string_view expected) const;
    std::int64_t int64Value(const nlohmann::json& value, std::string_view key) const;

    template <typename Record> std::vector<Record> records(const nlohmann::json& value, std::string_view key) const {
        if (!value.is_array()) {
            throw mismatch(key, "an array");
        }
        std::vector<Record> out;
        out.reserve(value.size());
        for (const auto& element : value) {
            out.push_back(element.template get<Record>());
        }
        return out;
    }

    const nlohmann::json& object_;
    std::string recordName_;
};

} // namespace zentokit
