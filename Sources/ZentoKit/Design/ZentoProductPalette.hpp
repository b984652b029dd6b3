#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ZentoKit/Design/ZentoColor.hpp"

namespace zentokit {

// The nine dark product palettes a host application picks for its windows and
// sheets. The raw value (the case name) is also the JSON form.
enum class ZentoProductPalette {
    deepViolet,
    deepCrimson,
    deepAmber,
    deepEmerald,
    deepCobalt,
    deepIndigo,
    deepAbyss,
    deepCoral,
    deepCyan,
};

inline constexpr std::array<ZentoProductPalette, 9> kAllProductPalettes = {
    ZentoProductPalette::deepViolet, ZentoProductPalette::deepCrimson, ZentoProductPalette::deepAmber,
    ZentoProductPalette::deepEmerald, ZentoProductPalette::deepCobalt, ZentoProductPalette::deepIndigo,
    ZentoProductPalette::deepAbyss,  ZentoProductPalette::deepCoral,   ZentoProductPalette::deepCyan};

std::string_view rawValue(ZentoProductPalette palette);
// Exact and case-sensitive: "DeepCoral" and "" give none.
std::optional<ZentoProductPalette> productPaletteFromRawValue(std::string_view raw);

// The palette's three opaque ground colours, painted as a gradient from the
// top-leading to the bottom-trailing corner.
struct ZentoGroundStops {
    ZentoColor topLeft;
    ZentoColor middle;
    ZentoColor bottomRight;

    bool operator==(const ZentoGroundStops&) const = default;
};

// One ground stop as plain channel values rounded to three decimals, for hosts
// that build colours of their own.
struct ZentoRGBStop {
    double r = 0;
    double g = 0;
    double b = 0;

    bool operator==(const ZentoRGBStop&) const = default;
};

ZentoGroundStops groundStops(ZentoProductPalette palette);
ZentoColor accentColor(ZentoProductPalette palette);
// topLeft, middle, bottomRight.
std::array<ZentoRGBStop, 3> rgbStops(ZentoProductPalette palette);

void to_json(nlohmann::json& json, ZentoProductPalette palette);
// A string that names no palette is a decoding error (nlohmann::json::exception).
void from_json(const nlohmann::json& json, ZentoProductPalette& palette);

} // namespace zentokit
