#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zentokit::suite {

using TimePoint = std::chrono::system_clock::time_point;

// The strict reading every live-status record and tile shares: a required key
// that is missing, null or holds a value its field cannot take throws
// nlohmann::json::exception; integers must be whole numbers within the
// field's range (a fraction such as 3.0 is refused); dates are ISO 8601 text
// in whole seconds with "Z" or an offset. Nested records decode through their
// own from_json.
void decodeValue(const nlohmann::json& value, TimePoint& out);
void decodeValue(const nlohmann::json& value, std::int32_t& out);
void decodeValue(const nlohmann::json& value, std::int64_t& out);
void decodeValue(const nlohmann::json& value, double& out);
void decodeValue(const nlohmann::json& value, float& out);
void decodeValue(const nlohmann::json& value, bool& out);
void decodeValue(const nlohmann::json& value, std::string& out);

template <typename T> void decodeValue(const nlohmann::json& value, T& out) {
    if (!value.is_object()) throw nlohmann::json::type_error::create(302, "expected an object", &value);
    out = value.get<T>();
}

template <typename T> void decodeValue(const nlohmann::json& value, std::vector<T>& out);

template <typename T> void decodeValue(const nlohmann::json& value, std::vector<T>& out) {
    if (!value.is_array()) throw nlohmann::json::type_error::create(302, "expected an array", &value);
    std::vector<T> items;
    items.reserve(value.size());
    for (const auto& element : value) {
        T item{};
        decodeValue(element, item);
        items.push_back(std::move(item));
    }
    out = std::move(items);
}

class FieldReader {
public:
    // Throws when `object` is not a JSON object.
    explicit FieldReader(const nlohmann::json& object);

    template <typename T> T required(std::string_view key) const {
        const nlohmann::json* value = present(key);
        if (!value) throw nlohmann::json::out_of_range::create(403, "key '" + std::string(key) + "' not found", &object_);
        T out{};
        decodeValue(*value, out);
        return out;
    }

    // A missing key and null both give no value; any other value must fit.
    template <typename T> std::optional<T> optional(std::string_view key) const {
        const nlohmann::json* value = present(key);
        if (!value) return std::nullopt;
        T out{};
        decodeValue(*value, out);
        return out;
    }

    template <typename T> T defaulted(std::string_view key, T fallback) const {
        auto value = optional<T>(key);
        return value ? std::move(*value) : std::move(fallback);
    }

private:
    const nlohmann::json* present(std::string_view key) const;
    const nlohmann::json& object_;
};

// Writing: the keys in the order given, absent optionals left out, dates in
// whole seconds. A Double that is not finite has no JSON form: writing it
// throws, so the record is not published at all.
class FieldWriter {
public:
    FieldWriter& put(const char* key, TimePoint value);
    FieldWriter& put(const char* key, double value);
    FieldWriter& put(const char* key, float value);
    template <typename T> FieldWriter& put(const char* key, const T& value) {
        object_[key] = value;
        return *this;
    }
    template <typename T> FieldWriter& put(const char* key, const std::optional<T>& value) {
        if (value) put(key, *value);
        return *this;
    }
    nlohmann::json take() { return std::move(object_); }

private:
    nlohmann::json object_ = nlohmann::json::object();
};

// The freshness rule of every live record: at most `maxAgeSeconds` from `now`
// either way, and sent by a live process.
bool isFreshRecord(TimePoint timestamp, std::int32_t senderPID, TimePoint now, double maxAgeSeconds);

// Byte sums of figures read from other applications' files stop at the ends
// of the 64-bit range instead of overflowing.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b);
std::int64_t saturatingSubtract(std::int64_t a, std::int64_t b);

// `value` limited to `low`...`high`; NaN gives `low`.
double clampUnit(double value, double low, double high);

} // namespace zentokit::suite
