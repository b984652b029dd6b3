#pragma once

#include <cstdint>
#include <functional>

#include <nlohmann/json_fwd.hpp>

namespace zentokit {

// A key combination as a host stores it: the key's Mac virtual key code and
// the Carbon modifier bits held with it (Command 256, Shift 512, Option 2048,
// Control 4096), the numbering the stored settings use on every platform.
struct ZentoHotkeyDescriptor {
    static constexpr std::uint32_t cmdShiftFlags = 768;
    static constexpr std::uint32_t cmdOptionFlags = 2304;

    std::uint32_t keyCode = 0;
    std::uint32_t carbonModifiers = 0;

    bool operator==(const ZentoHotkeyDescriptor&) const = default;
};

// {"carbonModifiers": …, "keyCode": …}; both keys are required and must be
// unsigned 32-bit numbers.
void to_json(nlohmann::json& json, const ZentoHotkeyDescriptor& descriptor);
void from_json(const nlohmann::json& json, ZentoHotkeyDescriptor& descriptor);

} // namespace zentokit

template <>
struct std::hash<zentokit::ZentoHotkeyDescriptor> {
    std::size_t operator()(const zentokit::ZentoHotkeyDescriptor& descriptor) const noexcept {
        return std::hash<std::uint64_t>()((static_cast<std::uint64_t>(descriptor.keyCode) << 32) |
                                          descriptor.carbonModifiers);
    }
};
