#pragma once

#include <cstdint>

namespace zentokit {

// The modifier keys of a menu item's key equivalent, named as the menu model
// names them: command, shift, option and control. The menu controller maps
// them to the toolkit's keys (command is Ctrl, option is Alt, control is Meta).
class ZentoKeyModifiers {
public:
    constexpr ZentoKeyModifiers() = default;

    static constexpr ZentoKeyModifiers none() { return ZentoKeyModifiers(0); }
    static constexpr ZentoKeyModifiers command() { return ZentoKeyModifiers(kCommand); }
    static constexpr ZentoKeyModifiers shift() { return ZentoKeyModifiers(kShift); }
    static constexpr ZentoKeyModifiers option() { return ZentoKeyModifiers(kOption); }
    static constexpr ZentoKeyModifiers control() { return ZentoKeyModifiers(kControl); }

    constexpr ZentoKeyModifiers operator|(ZentoKeyModifiers other) const {
        return ZentoKeyModifiers(static_cast<std::uint8_t>(bits_ | other.bits_));
    }
    // True when every flag of `flags` is set here.
    constexpr bool contains(ZentoKeyModifiers flags) const { return (bits_ & flags.bits_) == flags.bits_; }
    constexpr bool isEmpty() const { return bits_ == 0; }
    constexpr bool operator==(const ZentoKeyModifiers&) const = default;

private:
    static constexpr std::uint8_t kCommand = 1;
    static constexpr std::uint8_t kShift = 2;
    static constexpr std::uint8_t kOption = 4;
    static constexpr std::uint8_t kControl = 8;

    constexpr explicit ZentoKeyModifiers(std::uint8_t bits) : bits_(bits) {}
    std::uint8_t bits_ = 0;
};

} // namespace zentokit
