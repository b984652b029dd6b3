/*
 * Pins down the colour values of the design system: the product palettes, hex colours and glass
 * tokens. A table of 8-bit channel values is the reference, and each palette is checked against it
 * for its raw string, ground stops, accent, rounded stops and JSON form. The other tests cover
 * strings that must not decode, the reading of hex numbers, and tokens compared with their
 * expected colours. Colours are compared for exact equality with no tolerance, so the expected
 * values have to be computed by the same arithmetic.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ZentoKit/Design/ZentoColor.hpp"
#include "ZentoKit/Design/ZentoGlassTokens.hpp"
#include "ZentoKit/Design/ZentoProductPalette.hpp"

namespace zentokit {
namespace {

// One expected palette. The first index of ground is the stop, in the order top left, middle,
// bottom right, and the second is the channel, in the order red, green, blue. Rows have to stand
// in the order of kAllProductPalettes, because the test pairs the two lists by index.
struct PaletteRow {
    ZentoProductPalette palette;
    const char* raw;
    int ground[3][3];
    int accent[3];
};

// The palettes as a designer lists them: 8-bit ground stops and accent.
const PaletteRow kPalettes[] = {
    {ZentoProductPalette::deepViolet, "deepViolet", {{70, 42, 125}, {49, 31, 89}, {29, 19, 59}}, {169, 139, 255}},
    {ZentoProductPalette::deepCrimson, "deepCrimson", {{122, 34, 72}, {74, 22, 52}, {36, 13, 29}}, {255, 107, 157}},
    {ZentoProductPalette::deepAmber, "deepAmber", {{120, 60, 30}, {74, 37, 21}, {36, 19, 12}}, {255, 169, 92}},
    {ZentoProductPalette::deepEmerald, "deepEmerald", {{21, 98, 86}, {16, 63, 61}, {11, 33, 36}}, {71, 230, 193}},
    {ZentoProductPalette::deepCobalt, "deepCobalt", {{29, 78, 137}, {22, 51, 94}, {13, 28, 56}}, {92, 196, 255}},
    {ZentoProductPalette::deepIndigo, "deepIndigo", {{36, 52, 122}, {24, 35, 86}, {13, 20, 51}}, {124, 164, 255}},
    {ZentoProductPalette::deepAbyss, "deepAbyss", {{31, 74, 92}, {21, 52, 69}, {12, 31, 43}}, {102, 217, 239}},
    {ZentoProductPalette::deepCoral, "deepCoral", {{110, 31, 99}, {71, 22, 69}, {36, 11, 38}}, {244, 114, 208}},
    {ZentoProductPalette::deepCyan, "deepCyan", {{13, 86, 104}, {11, 58, 74}, {7, 32, 43}}, {56, 232, 255}},
};

// Taking a reference to an array of exactly three lets the compiler refuse a row of another
// length.
ZentoColor rgb(const int (&channels)[3]) { return ZentoColor::rgb8(channels[0], channels[1], channels[2]); }

// Scales an 8-bit channel to 0 to 1 and keeps three decimals: 70 / 255 = 0.27451 becomes 0.275.
double roundedToThousandths(int channel) { return std::round(channel / 255.0 * 1000.0) / 1000.0; }

TEST(ZentoProductPaletteTests, EveryPaletteHasItsRawValueColoursAndRoundedStops) {
    // Has to be fatal: the loop reads both lists with one index and would run past the end of a
    // shorter kAllProductPalettes.
    ASSERT_EQ(std::size(kPalettes), kAllProductPalettes.size());
    for (std::size_t index = 0; index < std::size(kPalettes); ++index) {
        const PaletteRow& row = kPalettes[index];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(kAllProductPalettes[index], row.palette) << "declaration order";
        EXPECT_EQ(rawValue(row.palette), row.raw);
        EXPECT_EQ(productPaletteFromRawValue(row.raw), row.palette);

        const ZentoGroundStops stops = groundStops(row.palette);
        EXPECT_EQ(stops.topLeft, rgb(row.ground[0]));
        EXPECT_EQ(stops.middle, rgb(row.ground[1]));
        EXPECT_EQ(stops.bottomRight, rgb(row.ground[2]));
        // For the first row this is 70 / 255.0; a stored 0.275 would fail.
        EXPECT_EQ(stops.topLeft.red, row.ground[0][0] / 255.0) << "exact k/255, not a rounded decimal";
        EXPECT_EQ(accentColor(row.palette), rgb(row.accent));

        const auto rounded = rgbStops(row.palette);
        for (std::size_t stop = 0; stop < 3; ++stop) {
            // Dividing a whole number by 1000.0 gives the same double as writing the decimal out,
            // so the exact comparison also holds for stops stored as three-decimal literals.
            EXPECT_EQ(rounded[stop].r, roundedToThousandths(row.ground[stop][0])) << "stop " << stop;
            EXPECT_EQ(rounded[stop].g, roundedToThousandths(row.ground[stop][1])) << "stop " << stop;
            EXPECT_EQ(rounded[stop].b, roundedToThousandths(row.ground[stop][2])) << "stop " << stop;
        }

        // A palette is written to JSON as its raw string, and reading that string back has to give
        // the same palette.
        const nlohmann::json encoded = row.palette;
        EXPECT_EQ(encoded, nlohmann::json(row.raw));
        EXPECT_EQ(encoded.get<ZentoProductPalette>(), row.palette);
    }
}

TEST(ZentoProductPaletteTests, RawValuesMatchExactlyAndUnknownStringsFailToDecode) {
    // Near misses of "deepCoral": a capital first letter, lower case throughout and a space at
    // either end, plus the empty string. Neither case nor spaces are evened out before the
    // comparison.
    for (const char* raw : {"DeepCoral", "", "deepcoral", " deepCoral", "deepCoral "}) {
        SCOPED_TRACE(std::string("\"") + raw + "\"");
        EXPECT_EQ(productPaletteFromRawValue(raw), std::nullopt);
        // The direct lookup reports an unknown string as nullopt, while JSON decoding throws, so
        // callers have to handle the two differently.
        EXPECT_THROW(nlohmann::json(raw).get<ZentoProductPalette>(), nlohmann::json::exception);
    }
    EXPECT_EQ(nlohmann::json::parse(R"("deepCoral")").get<ZentoProductPalette>(), ZentoProductPalette::deepCoral);
    EXPECT_EQ(nlohmann::json(ZentoProductPalette::deepCyan).dump(), R"("deepCyan")");
    // A number is refused by its type and is not taken as a position in the palette list.
    EXPECT_THROW(nlohmann::json(3).get<ZentoProductPalette>(), nlohmann::json::exception);
}

TEST(ZentoColorTests, HexIgnoresTheTopByteAndKeepsTheOpacity) {
    EXPECT_EQ(ZentoColor::fromHex(0x38E8FF, 1), ZentoGlassTokens::accentCyan());
    EXPECT_EQ(ZentoColor::fromHex(0xA9'8B'FF, 1), ZentoGlassTokens::accentViolet());
    // The top byte 0xAB is dropped and does not act as alpha. The rest splits into 0x38 = 56, 0xE8
    // = 232 and 0xFF = 255, and the opacity comes from the second argument alone.
    const ZentoColor half = ZentoColor::fromHex(0xAB38E8FF, 0.5);
    EXPECT_EQ(half.red, 56 / 255.0);
    EXPECT_EQ(half.green, 232 / 255.0);
    EXPECT_EQ(half.blue, 1.0);
    EXPECT_EQ(half.opacity, 0.5);
}

TEST(ZentoGlassTokensTests, TokensHoldTheirColoursAndAreBuiltOnce) {
    struct Token {
        const char* name;
        // The accessor is kept as a function returning a reference, and not as a value, so that
        // the test can compare the addresses of two reads.
        const ZentoColor& (*read)();
        ZentoColor expected;
    };
    const Token tokens[] = {
        {"surface1", &ZentoGlassTokens::surface1, ZentoColor::white(0.06)},
        {"surface2", &ZentoGlassTokens::surface2, ZentoColor::white(0.10)},
        {"surface3", &ZentoGlassTokens::surface3, ZentoColor::white(0.16)},
        {"borderSubtle", &ZentoGlassTokens::borderSubtle, ZentoColor::white(0.14)},
        {"borderStrong", &ZentoGlassTokens::borderStrong, ZentoColor::white(0.28)},
        {"textPrimary", &ZentoGlassTokens::textPrimary, ZentoColor::white(0.96)},
        {"textSecondary", &ZentoGlassTokens::textSecondary, ZentoColor::white(0.72)},
        {"textMuted", &ZentoGlassTokens::textMuted, ZentoColor::white(0.50)},
        {"success", &ZentoGlassTokens::success, ZentoColor::rgb8(62, 230, 168)},
        {"warning", &ZentoGlassTokens::warning, ZentoColor::rgb8(255, 184, 77)},
        {"danger", &ZentoGlassTokens::danger, ZentoColor::rgb8(255, 100, 124)},
        {"accentViolet", &ZentoGlassTokens::accentViolet, accentColor(ZentoProductPalette::deepViolet)},
        {"accentCyan", &ZentoGlassTokens::accentCyan, accentColor(ZentoProductPalette::deepCyan)},
    };
    for (const Token& token : tokens) {
        SCOPED_TRACE(token.name);
        EXPECT_EQ(token.read(), token.expected);
        // Equal addresses show that both calls return the same object and not a colour built anew
        // for each call.
        EXPECT_EQ(&token.read(), &token.read());
    }
}

} // namespace
} // namespace zentokit
