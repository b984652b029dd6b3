#pragma once

#include <cstdint>

namespace zentokit {

// An sRGB colour with opacity, free of any toolkit so that palettes and tokens
// can be used (and tested) without a window system. Channels are in 0...1; a
// colour given as 8-bit channels keeps the exact k/255 values.
struct ZentoColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;

    // The colour with channels r/255, g/255, b/255.
    static constexpr ZentoColor rgb8(int r, int g, int b, double opacity = 1) {
        return {r / 255.0, g / 255.0, b / 255.0, opacity};
    }
    static constexpr ZentoColor white(double opacity) { return {1, 1, 1, opacity}; }
    static constexpr ZentoColor black(double opacity) { return {0, 0, 0, opacity}; }

    // 0xRRGGBB; the top eight bits are ignored and the opacity is kept as given.
    static ZentoColor fromHex(std::uint32_t hex, double opacity);

    // The same channels at `newOpacity`, in place of the colour's own.
    constexpr ZentoColor withOpacity(double newOpacity) const { return {red, green, blue, newOpacity}; }

    bool operator==(const ZentoColor&) const = default;
};

} // namespace zentokit
