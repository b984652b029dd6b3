/*
 * Splits a packed 0xRRGGBB integer into 8-bit channels; 0xFF8000 gives red 255, green 128, blue 0.
 */
#include "ZentoKit/Design/ZentoColor.hpp"

namespace zentokit {

ZentoColor ZentoColor::fromHex(std::uint32_t hex, double opacity) {
    return rgb8(static_cast<int>((hex >> 16) & 0xFF), static_cast<int>((hex >> 8) & 0xFF),
                static_cast<int>(hex & 0xFF), opacity);
}

} // namespace zentokit
