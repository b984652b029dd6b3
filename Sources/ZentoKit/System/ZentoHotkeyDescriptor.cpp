/*
 * Stores a key combination as two JSON numbers and reads it back, refusing a value that would not
 * fit its 32-bit field instead of letting it wrap.
 */
#include "ZentoKit/System/ZentoHotkeyDescriptor.hpp"

#include <nlohmann/json.hpp>

#include <limits>

namespace zentokit {

namespace {

// Throws if the key is absent, the value is not an integer, or it is out of range; 5.0 counts as a
// float and is refused.
std::uint32_t unsigned32(const nlohmann::json& json, const char* key) {
    const auto& value = json.at(key);
    if (!value.is_number_integer()) {
        throw nlohmann::json::type_error::create(302, std::string(key) + " must be a whole number", &json);
    }
    // The library keeps signed and unsigned integers apart. Checking in the stored type before
    // narrowing matters: 4294967295 passes, while 4294967297 would otherwise wrap to 1.
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number <= std::numeric_limits<std::uint32_t>::max()) {
            return static_cast<std::uint32_t>(number);
        }
    } else if (auto number = value.get<std::int64_t>(); number >= 0 && number <= std::numeric_limits<std::uint32_t>::max()) {
        return static_cast<std::uint32_t>(number);
    }
    // Both branches end here when their range check fails, for example with -1 or 4294967296.
    throw nlohmann::json::out_of_range::create(406, std::string(key) + " is not an unsigned 32-bit number", &json);
}

} // namespace

void to_json(nlohmann::json& json, const ZentoHotkeyDescriptor& descriptor) {
    json = nlohmann::json{{"keyCode", descriptor.keyCode}, {"carbonModifiers", descriptor.carbonModifiers}};
}

void from_json(const nlohmann::json& json, ZentoHotkeyDescriptor& descriptor) {
    descriptor.keyCode = unsigned32(json, "keyCode");
    descriptor.carbonModifiers = unsigned32(json, "carbonModifiers");
}

} // namespace zentokit
