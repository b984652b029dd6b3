#include "ZentoKit/System/LiveRecordFields.hpp"

#include "Platform/Iso8601.hpp"
#include "ZentoKit/System/ZentoSuiteTelemetryBus.hpp"

#include <cfloat>
#include <cmath>
#include <limits>

namespace zentokit::suite {

namespace {

[[noreturn]] void fail(const nlohmann::json& value, const std::string& what) {
    throw nlohmann::json::type_error::create(302, what, &value);
}

template <typename Integer> Integer wholeNumber(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<Integer>::max())) fail(value, "integer out of range");
        return static_cast<Integer>(number);
    }
    if (!value.is_number_integer()) fail(value, "expected a whole number");
    const auto number = value.get<std::int64_t>();
    if (number < std::numeric_limits<Integer>::min() || number > std::numeric_limits<Integer>::max()) {
        fail(value, "integer out of range");
    }
    return static_cast<Integer>(number);
}

} // namespace

void decodeValue(const nlohmann::json& value, TimePoint& out) {
    if (!value.is_string()) fail(value, "expected a date text");
    const auto time = platform::iso8601::parse(value.get_ref<const std::string&>());
    if (!time) fail(value, "malformed ISO 8601 date");
    out = *time;
}

void decodeValue(const nlohmann::json& value, std::int32_t& out) { out = wholeNumber<std::int32_t>(value); }

void decodeValue(const nlohmann::json& value, std::int64_t& out) { out = wholeNumber<std::int64_t>(value); }

void decodeValue(const nlohmann::json& value, double& out) {
    if (!value.is_number()) fail(value, "expected a number");
    out = value.get<double>();
}

void decodeValue(const nlohmann::json& value, float& out) {
    if (!value.is_number()) fail(value, "expected a number");
    const double number = value.get<double>();
    if (std::abs(number) > FLT_MAX) fail(value, "number out of range for a Float");
    out = static_cast<float>(number);
}

void decodeValue(const nlohmann::json& value, bool& out) {
    if (!value.is_boolean()) fail(value, "expected a Boolean");
    out = value.get<bool>();
}

void decodeValue(const nlohmann::json& value, std::string& out) {
    if (!value.is_string()) fail(value, "expected a text");
    out = value.get<std::string>();
}

FieldReader::FieldReader(const nlohmann::json& object) : object_(object) {
    if (!object.is_object()) fail(object, "expected an object");
}

const nlohmann::json* FieldReader::present(std::string_view key) const {
    const auto found = object_.find(key);
    if (found == object_.end() || found->is_null()) return nullptr;
    return &*found;
}

FieldWriter& FieldWriter::put(const char* key, TimePoint value) {
    object_[key] = platform::iso8601::format(value);
    return *this;
}

FieldWriter& FieldWriter::put(const char* key, double value) {
    if (!std::isfinite(value)) throw nlohmann::json::other_error::create(501, std::string(key) + " is not a finite number", &object_);
    object_[key] = value;
    return *this;
}

FieldWriter& FieldWriter::put(const char* key, float value) { return put(key, static_cast<double>(value)); }

bool isFreshRecord(TimePoint timestamp, std::int32_t senderPID, TimePoint now, double maxAgeSeconds) {
    const double age = std::abs(std::chrono::duration<double>(now - timestamp).count());
    // Written so that a maximum age of NaN also refuses the record.
    if (!(age <= maxAgeSeconds)) return false;
    return ZentoSuiteTelemetryBus::isPIDAlive(senderPID);
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t saturatingSubtract(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (!__builtin_sub_overflow(a, b, &difference)) return difference;
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

double clampUnit(double value, double low, double high) {
    if (std::isnan(value) || value < low) return low;
    return value > high ? high : value;
}

} // namespace zentokit::suite
