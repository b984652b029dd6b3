/*
 * Checks the exact results of the text helpers, from trimming, splitting and joining to replacing
 * and parsing integers. The two tables send one input through sibling functions side by side, so
 * that a row shows where they differ; single expectations cover the remaining edges. Where a
 * result can be absent, std::nullopt is kept apart from an empty string and from zero.
 */
#include "Platform/Text.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Pieces = std::vector<std::string_view>;

} // namespace

TEST(Text, TrimsKeepTheirOwnCharacterSets) {
    // The Unicode trim takes every white space and line break code point; the
    // byte-set trims take exactly their bytes and nothing else.
    struct Case {
        std::string input;
        std::string unicode;
        std::string blanks;
        std::string spaces;
        std::string lineBreaks;
    };
    // Read a row across: " \t1.2.3\n" loses both ends to the Unicode trim, only its front to the
    // blanks and spaces trims, and only its newline to the line break trim. That last one takes a
    // CR just as part of CRLF, so the lone CRs around "text" stay. A single 0xC2 also begins the
    // UTF-8 form of U+00A0 and U+0085; it must survive, since trimming by lead byte would cut
    // characters apart.
    const std::vector<Case> cases = {
        // input, Unicode, blanks, spaces (no line breaks), line breaks
        {"", "", "", "", ""},
        {" \t ", "", "", "", " \t "},
        {" \t1.2.3\n", "1.2.3", "1.2.3\n", "1.2.3\n", " \t1.2.3"},
        {"\u00A0\u2003x y\u3000", "x y", "\u00A0\u2003x y\u3000", "x y", "\u00A0\u2003x y\u3000"},
        {"\u2028x\u0085", "x", "\u2028x\u0085", "\u2028x\u0085", "\u2028x\u0085"},
        {"\r\n\nbody\r\n\r\n", "body", "\r\n\nbody\r\n\r\n", "\r\n\nbody\r\n\r\n", "body"},
        {"\rtext\r", "text", "\rtext\r", "\rtext\r", "\rtext\r"},
        {"\tkey = value \t", "key = value", "key = value", "key = value", "\tkey = value \t"},
        {"\xC2x\xC2", "\xC2x\xC2", "\xC2x\xC2", "\xC2x\xC2", "\xC2x\xC2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::trimmed(c.input), c.unicode) << c.input;
        EXPECT_EQ(platform::trimmedBlanks(c.input), c.blanks) << c.input;
        EXPECT_EQ(platform::trimmedSpaces(c.input), c.spaces) << c.input;
        EXPECT_EQ(platform::trimmedOfLineBreaks(c.input), c.lineBreaks) << c.input;
    }
    EXPECT_EQ(platform::trimmedOf("..a.b..", "."), "a.b");
    EXPECT_EQ(platform::trimmedOf("....", "."), "");
    EXPECT_EQ(platform::trimmedLeading(" \tx \t", platform::kBlanks), "x \t");
    EXPECT_EQ(platform::trimmedTrailing(" \tx \r\n", platform::kBlanksAndLineBreaks), " \tx");
    EXPECT_EQ(platform::trimmedTrailing(" \r", " \r"), "");
    // Text with nothing left after trimming gives std::nullopt, the same as absent input, so a
    // caller has one case to test instead of two.
    EXPECT_EQ(platform::nonBlankTrimmed(std::string(" \u3000\n")), std::nullopt);
    EXPECT_EQ(platform::nonBlankTrimmed(std::nullopt), std::nullopt);
    EXPECT_EQ(platform::nonBlankTrimmed(std::string(" gpt ")), "gpt");
}

TEST(Text, SplitsKeepOrDropEmptyPiecesAsNamed) {
    EXPECT_EQ(platform::split("", "."), Pieces{""});
    // n separators give n + 1 pieces: three dots make four, two of them empty.
    EXPECT_EQ(platform::split("a..b.", "."), (Pieces{"a", "", "b", ""}));
    // The separator is matched whole, so the lone newline stays inside the second piece.
    EXPECT_EQ(platform::split("a\r\nb\nc\r\n", "\r\n"), (Pieces{"a", "b\nc", ""}));
    EXPECT_EQ(platform::split("abc", ""), Pieces{"abc"});

    // Here the second argument is a set of characters, each a separator by itself, and empty input
    // yields no piece at all.
    EXPECT_EQ(platform::splitDroppingEmpty("", " \t"), Pieces{});
    EXPECT_EQ(platform::splitDroppingEmpty(" \t listen \t 80 ", " \t"), (Pieces{"listen", "80"}));

    EXPECT_EQ(platform::splitLines(""), Pieces{""});
    EXPECT_EQ(platform::splitLines("a\r\nb\rc\nd"), (Pieces{"a", "b", "c", "d"}));
    EXPECT_EQ(platform::splitLines("a\n\nb\n"), (Pieces{"a", "", "b", ""}));
    // CRLF counts as one break: the first CR ends a line and the CRLF ends another, which leaves
    // three empty pieces.
    EXPECT_EQ(platform::splitLines("\r\r\n"), (Pieces{"", "", ""}));
}

TEST(Text, JoinsPutTheSeparatorOnlyBetweenPieces) {
    EXPECT_EQ(platform::joined(std::vector<std::string>{}, ", "), "");
    EXPECT_EQ(platform::joined(std::vector<std::string>{"test"}, ", *."), "test");
    EXPECT_EQ(platform::joined(std::vector<std::string>{"", "a", ""}, ","), ",a,");
    EXPECT_EQ(platform::joined(Pieces{"a", "b"}), "ab");
    EXPECT_EQ(platform::joined({"# comment", "[Resolve]"}, "\n"), "# comment\n[Resolve]");

    EXPECT_EQ(platform::replacingAll("a\r\nb\r\n", "\r\n", "\n"), "a\nb\n");
    // Matches are taken from the left without overlap: the first two letters become b and the
    // third stays.
    EXPECT_EQ(platform::replacingAll("aaa", "aa", "b"), "ba");
    EXPECT_EQ(platform::replacingAll("abc", "", "x"), "abc");
}

TEST(Text, IntegersAreWholeTextInRangeOrAbsent) {
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> strict;
        std::optional<std::int64_t> withPlus;
    };
    // The columns part only at "+42". One past INT64_MAX is absent in both, not clamped, and
    // U+0661, a decimal digit outside ASCII, is refused.
    const std::vector<Case> cases = {
        {"", std::nullopt, std::nullopt},
        {"0", 0, 0},
        {"-0", 0, 0},
        {"42", 42, 42},
        {"+42", std::nullopt, 42},
        {"-42", -42, -42},
        {"+-42", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {" 42", std::nullopt, std::nullopt},
        {"42 ", std::nullopt, std::nullopt},
        {"4x2", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"9223372036854775807", INT64_MAX, INT64_MAX},
        {"-9223372036854775808", INT64_MIN, INT64_MIN},
        {"9223372036854775808", std::nullopt, std::nullopt},
        {"\u0661", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::parseInteger<std::int64_t>(c.text), c.strict) << c.text;
        EXPECT_EQ(platform::parseIntegerAllowingPlus<std::int64_t>(c.text), c.withPlus) << c.text;
    }
    EXPECT_EQ(platform::parseInteger<std::uint16_t>("65535"), 65535);
    EXPECT_EQ(platform::parseInteger<std::uint16_t>("65536"), std::nullopt);
    EXPECT_EQ(platform::parseInteger<std::uint16_t>("-1"), std::nullopt) << "an unsigned type never wraps a sign";
    EXPECT_EQ(platform::parseInteger<unsigned long>("1F90", 16), 0x1F90u);

    EXPECT_EQ(platform::parseDecimalSaturating(""), std::nullopt);
    EXPECT_EQ(platform::parseDecimalSaturating("-1"), std::nullopt);
    EXPECT_EQ(platform::parseDecimalSaturating("+1"), std::nullopt);
    EXPECT_EQ(platform::parseDecimalSaturating("007"), 7u);
    // UINT64_MAX is 18446744073709551615, so this is the first value past it. It is clamped, where
    // parseInteger reports a value out of range as absent.
    EXPECT_EQ(platform::parseDecimalSaturating("18446744073709551616"), UINT64_MAX);
    EXPECT_EQ(platform::parseDecimalSaturating("99999999999999999999999"), UINT64_MAX);
}
