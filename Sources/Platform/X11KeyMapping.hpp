#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// Modifier bits of the X protocol's key and button masks.
namespace x11modifier {
inline constexpr std::uint16_t shift = 1 << 0;
inline constexpr std::uint16_t lock = 1 << 1; // Caps Lock
inline constexpr std::uint16_t control = 1 << 2;
inline constexpr std::uint16_t mod1 = 1 << 3; // Alt
inline constexpr std::uint16_t mod2 = 1 << 4; // Num Lock
inline constexpr std::uint16_t mod4 = 1 << 6; // Super
} // namespace x11modifier

// Hot keys are stored in the Mac's numbering (virtual key codes and Carbon
// modifier bits); these turn them into X keysyms and modifier masks.
struct X11KeyMapping {
    // The keysym of a Mac virtual key code: letters, digits, punctuation,
    // Return, Tab, Space, Delete (backspace), Forward Delete, Escape, F1 to
    // F12, the arrows, Home, End, Page Up and Page Down; absent for any other.
    static std::optional<std::uint32_t> keysymForVirtualKeyCode(std::uint32_t keyCode);

    // Command → Control, Shift → Shift, Option → Mod1 (Alt), Control → Mod4
    // (Super); absent when any other bit is set.
    static std::optional<std::uint16_t> modifiersForCarbonModifiers(std::uint32_t carbonModifiers);

    // The keysym's name as xkbcommon spells it ("a", "space", "F5", "Prior"),
    // for the keysyms of the table above; absent for any other.
    static std::optional<std::string_view> keysymName(std::uint32_t keysym);
};

} // namespace platform
