/*
 * Translates hot keys from Mac numbering into X keysyms, modifier masks and keysym names by lookup
 * in constant tables. A key code goes through kKeys to a keysym, which keysymName can then turn
 * into text; modifier bits are converted separately. Nothing here keeps state or talks to an X
 * server, so the calls can come in any order. Input outside the tables gives an empty optional,
 * not a default key.
 */
#include "Platform/X11KeyMapping.hpp"

#include <string_view>
#include <utility>

namespace platform {

namespace {

// Carbon's modifier bits.
constexpr std::uint32_t kCommand = 256;
constexpr std::uint32_t kShift = 512;
constexpr std::uint32_t kOption = 2048;
constexpr std::uint32_t kControl = 4096;

// Mac virtual key code (as Carbon numbers the keys of an ANSI keyboard) and X keysym.
constexpr std::pair<std::uint32_t, std::uint32_t> kKeys[] = {
    {0x00, 'a'}, {0x01, 's'}, {0x02, 'd'}, {0x03, 'f'}, {0x04, 'h'}, {0x05, 'g'}, {0x06, 'z'}, {0x07, 'x'},
    {0x08, 'c'}, {0x09, 'v'}, {0x0B, 'b'}, {0x0C, 'q'}, {0x0D, 'w'}, {0x0E, 'e'}, {0x0F, 'r'}, {0x10, 'y'},
    {0x11, 't'}, {0x12, '1'}, {0x13, '2'}, {0x14, '3'}, {0x15, '4'}, {0x16, '6'}, {0x17, '5'}, {0x18, '='},
    {0x19, '9'}, {0x1A, '7'}, {0x1B, '-'}, {0x1C, '8'}, {0x1D, '0'}, {0x1E, ']'}, {0x1F, 'o'}, {0x20, 'u'},
    {0x21, '['}, {0x22, 'i'}, {0x23, 'p'}, {0x25, 'l'}, {0x26, 'j'}, {0x27, '\''}, {0x28, 'k'}, {0x29, ';'},
    {0x2A, '\\'}, {0x2B, ','}, {0x2C, '/'}, {0x2D, 'n'}, {0x2E, 'm'}, {0x2F, '.'}, {0x31, ' '}, {0x32, '`'},
    {0x24, 0xFF0D}, // Return
    {0x30, 0xFF09}, // Tab
    {0x33, 0xFF08}, // Delete: BackSpace
    {0x35, 0xFF1B}, // Escape
    {0x75, 0xFFFF}, // Forward Delete: Delete
    {0x7A, 0xFFBE}, {0x78, 0xFFBF}, {0x63, 0xFFC0}, {0x76, 0xFFC1}, {0x60, 0xFFC2}, {0x61, 0xFFC3}, // F1 to F6
    {0x62, 0xFFC4}, {0x64, 0xFFC5}, {0x65, 0xFFC6}, {0x6D, 0xFFC7}, {0x67, 0xFFC8}, {0x6F, 0xFFC9}, // F7 to F12
    {0x73, 0xFF50}, // Home
    {0x7B, 0xFF51}, // Left
    {0x7E, 0xFF52}, // Up
    {0x7C, 0xFF53}, // Right
    {0x7D, 0xFF54}, // Down
    {0x74, 0xFF55}, // Page Up: Prior
    {0x79, 0xFF56}, // Page Down: Next
    {0x77, 0xFF57}, // End
};

// Names of the keysyms above that are not their own character.
constexpr std::pair<std::uint32_t, std::string_view> kNames[] = {
    {' ', "space"},        {'=', "equal"},        {'-', "minus"},     {']', "bracketright"}, {'[', "bracketleft"},
    {'\'', "apostrophe"},  {';', "semicolon"},    {'\\', "backslash"}, {',', "comma"},        {'/', "slash"},
    {'.', "period"},       {'`', "grave"},        {0xFF0D, "Return"}, {0xFF09, "Tab"},       {0xFF08, "BackSpace"},
    {0xFF1B, "Escape"},    {0xFFFF, "Delete"},    {0xFFBE, "F1"},     {0xFFBF, "F2"},        {0xFFC0, "F3"},
    {0xFFC1, "F4"},        {0xFFC2, "F5"},        {0xFFC3, "F6"},     {0xFFC4, "F7"},        {0xFFC5, "F8"},
    {0xFFC6, "F9"},        {0xFFC7, "F10"},       {0xFFC8, "F11"},    {0xFFC9, "F12"},       {0xFF50, "Home"},
    {0xFF51, "Left"},      {0xFF52, "Up"},        {0xFF53, "Right"},  {0xFF54, "Down"},      {0xFF55, "Prior"},
    {0xFF56, "Next"},      {0xFF57, "End"},
};

// The letters and digits, each its own name.
constexpr std::string_view kCharacters = "abcdefghijklmnopqrstuvwxyz0123456789";

} // namespace

// Letters and digits are tried first because kNames leaves them out. A key added to kKeys that is
// neither needs a kNames entry too, or its keysym has no name.
std::optional<std::string_view> X11KeyMapping::keysymName(std::uint32_t keysym) {
    // The cast keeps just the low byte, so 0x161 would be found as 'a' (0x61); the bound on the
    // full value turns such keysyms away.
    if (const auto at = kCharacters.find(static_cast<char>(keysym)); keysym < 0x80 && at != std::string_view::npos) {
        return kCharacters.substr(at, 1);
    }
    for (const auto& [sym, name] : kNames) {
        if (sym == keysym) {
            return name;
        }
    }
    return std::nullopt;
}

// Code 0 is a real key ('a', keysym 0x61), so absence has to be an empty optional and not zero.
std::optional<std::uint32_t> X11KeyMapping::keysymForVirtualKeyCode(std::uint32_t keyCode) {
    for (const auto& [code, keysym] : kKeys) {
        if (code == keyCode) {
            return keysym;
        }
    }
    return std::nullopt;
}

std::optional<std::uint16_t> X11KeyMapping::modifiersForCarbonModifiers(std::uint32_t carbonModifiers) {
    // One unknown bit rejects the whole combination instead of being dropped: 256 + 1024 is
    // refused although 256 alone is known.
    if ((carbonModifiers & ~(kCommand | kShift | kOption | kControl)) != 0) {
        return std::nullopt;
    }
    // Zero input passes the test and returns a present mask of 0, which is not the same as an
    // absent result. Bits add up: 256 + 512 gives control and shift, 4 + 1 = 5.
    std::uint16_t mask = 0;
    if (carbonModifiers & kCommand) {
        mask |= x11modifier::control;
    }
    if (carbonModifiers & kShift) {
        mask |= x11modifier::shift;
    }
    if (carbonModifiers & kOption) {
        mask |= x11modifier::mod1;
    }
    if (carbonModifiers & kControl) {
        mask |= x11modifier::mod4;
    }
    return mask;
}

} // namespace platform
