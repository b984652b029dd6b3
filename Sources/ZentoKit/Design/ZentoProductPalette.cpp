/*
 * Keeps the colours and name of each product palette in one constant table and answers the lookups
 * from it. The enum value selects the row, and the accessors each return one column. Going back
 * from a name scans the palettes, and the JSON functions build on these two directions, so names
 * written out can be read in again.
 */
#include "ZentoKit/Design/ZentoProductPalette.hpp"

#include <nlohmann/json.hpp>

namespace zentokit {

namespace {

// One palette's row. The name is a view of a string literal, so the views handed out by rawValue
// stay valid for the whole run.
struct PaletteValues {
    std::string_view name;
    ZentoGroundStops ground;
    ZentoColor accent;
    // The ground colours again as channel / 255 to three decimals: deepViolet's 70 becomes 0.275.
    // Change both columns together, since neither is computed from the other.
    std::array<ZentoRGBStop, 3> rounded;
};

using C = ZentoColor;

// One row per palette, in declaration order.
constexpr std::array<PaletteValues, 9> kPalettes = {{
    {"deepViolet",
     {C::rgb8(70, 42, 125), C::rgb8(49, 31, 89), C::rgb8(29, 19, 59)},
     C::rgb8(169, 139, 255),
     {{{0.275, 0.165, 0.49}, {0.192, 0.122, 0.349}, {0.114, 0.075, 0.231}}}},
    {"deepCrimson",
     {C::rgb8(122, 34, 72), C::rgb8(74, 22, 52), C::rgb8(36, 13, 29)},
     C::rgb8(255, 107, 157),
     {{{0.478, 0.133, 0.282}, {0.29, 0.086, 0.204}, {0.141, 0.051, 0.114}}}},
    {"deepAmber",
     {C::rgb8(120, 60, 30), C::rgb8(74, 37, 21), C::rgb8(36, 19, 12)},
     C::rgb8(255, 169, 92),
     {{{0.471, 0.235, 0.118}, {0.29, 0.145, 0.082}, {0.141, 0.075, 0.047}}}},
    {"deepEmerald",
     {C::rgb8(21, 98, 86), C::rgb8(16, 63, 61), C::rgb8(11, 33, 36)},
     C::rgb8(71, 230, 193),
     {{{0.082, 0.384, 0.337}, {0.063, 0.247, 0.239}, {0.043, 0.129, 0.141}}}},
    {"deepCobalt",
     {C::rgb8(29, 78, 137), C::rgb8(22, 51, 94), C::rgb8(13, 28, 56)},
     C::rgb8(92, 196, 255),
     {{{0.114, 0.306, 0.537}, {0.086, 0.2, 0.369}, {0.051, 0.11, 0.22}}}},
    {"deepIndigo",
     {C::rgb8(36, 52, 122), C::rgb8(24, 35, 86), C::rgb8(13, 20, 51)},
     C::rgb8(124, 164, 255),
     {{{0.141, 0.204, 0.478}, {0.094, 0.137, 0.337}, {0.051, 0.078, 0.2}}}},
    {"deepAbyss",
     {C::rgb8(31, 74, 92), C::rgb8(21, 52, 69), C::rgb8(12, 31, 43)},
     C::rgb8(102, 217, 239),
     {{{0.122, 0.29, 0.361}, {0.082, 0.204, 0.271}, {0.047, 0.122, 0.169}}}},
    {"deepCoral",
     {C::rgb8(110, 31, 99), C::rgb8(71, 22, 69), C::rgb8(36, 11, 38)},
     C::rgb8(244, 114, 208),
     {{{0.431, 0.122, 0.388}, {0.278, 0.086, 0.271}, {0.141, 0.043, 0.149}}}},
    {"deepCyan",
     {C::rgb8(13, 86, 104), C::rgb8(11, 58, 74), C::rgb8(7, 32, 43)},
     C::rgb8(56, 232, 255),
     {{{0.051, 0.337, 0.408}, {0.043, 0.227, 0.29}, {0.027, 0.125, 0.169}}}},
}};

// Uses the enumerator's number as the row index: deepAmber is 2 and reads the third row.
// Reordering the enum without the rows would give palettes each other's names and colours.
const PaletteValues& values(ZentoProductPalette palette) {
    return kPalettes[static_cast<std::size_t>(palette)];
}

} // namespace

std::string_view rawValue(ZentoProductPalette palette) { return values(palette).name; }

// Compares with the table's own names, so renaming a row changes what is accepted here as well as
// what is written.
std::optional<ZentoProductPalette> productPaletteFromRawValue(std::string_view raw) {
    for (auto palette : kAllProductPalettes) {
        if (rawValue(palette) == raw) {
            return palette;
        }
    }
    return std::nullopt;
}

ZentoGroundStops groundStops(ZentoProductPalette palette) { return values(palette).ground; }

ZentoColor accentColor(ZentoProductPalette palette) { return values(palette).accent; }

std::array<ZentoRGBStop, 3> rgbStops(ZentoProductPalette palette) { return values(palette).rounded; }

void to_json(nlohmann::json& json, ZentoProductPalette palette) { json = std::string(rawValue(palette)); }

// JSON that is not a string already throws in get. The target is assigned only after a successful
// lookup, so it keeps its old value on failure.
void from_json(const nlohmann::json& json, ZentoProductPalette& palette) {
    auto parsed = productPaletteFromRawValue(json.get<std::string>());
    if (!parsed) {
        throw nlohmann::json::other_error::create(501, "unknown product palette", &json);
    }
    palette = *parsed;
}

} // namespace zentokit
