/*
 * Checks the Unicode helpers on text given as raw UTF-8 bytes or code points: case mapping,
 * decoding and validation, Latin-1 conversion, grapheme counting and cutting, and character
 * classes. Many cases sit right at a limit, such as the last valid code point and the first one
 * past it.
 */
#include "Platform/Unicode.hpp"

#include <gtest/gtest.h>

TEST(Unicode, CaseMappingCoversNonASCIILetters) {
    // The last sigma becomes σ and not the word-final ς, so the mapping does not look at a
    // letter's neighbours.
    EXPECT_EQ(platform::lowercased("LINK Ä Ø ΣΑΣ"), "link ä ø σασ");
    EXPECT_EQ(platform::uppercased("ä"), "Ä");
    EXPECT_EQ(platform::asciiLowercased("Content-TYPE Ä"), "content-type Ä");
}

TEST(Unicode, DecodingReplacesInvalidSequencesAndRoundTripsValidText) {
    EXPECT_EQ(platform::decodeUTF8("a\xC3\xA4\xF0\x9F\x98\x80"), (std::u32string{U'a', 0xE4, 0x1F600}));
    // A broken sequence yields one U+FFFD as a whole, not one for each byte: the overlong C0 AF
    // has two bytes and the encoded surrogate ED A0 80 has three.
    EXPECT_EQ(platform::decodeUTF8("\xC3"), std::u32string{0xFFFD});
    EXPECT_EQ(platform::decodeUTF8("\xC0\xAF"), std::u32string{0xFFFD});
    EXPECT_EQ(platform::decodeUTF8("\xED\xA0\x80"), std::u32string{0xFFFD});
    EXPECT_TRUE(platform::isValidUTF8("Grüße 😀"));
    EXPECT_FALSE(platform::isValidUTF8("bad \xFF byte"));
    // In order: two sequences cut short, an overlong form, a surrogate, U+110000, which is just
    // past the last code point, and a continuation byte with no lead.
    for (const char* invalid : {"\xC3", "\xE2\x82", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80"}) {
        EXPECT_FALSE(platform::isValidUTF8(invalid)) << invalid;
    }
    EXPECT_TRUE(platform::isValidUTF8(""));
    // U+10FFFF, the last code point there is.
    EXPECT_TRUE(platform::isValidUTF8("\xF4\x8F\xBF\xBF"));
    // Long ASCII runs before, between and after what is checked byte by byte.
    const std::string run(13, 'a');
    // A run of 13 is no multiple of 4 or 8, so the first character beyond ASCII does not start on
    // a word boundary.
    EXPECT_TRUE(platform::isValidUTF8(run + "\xC3\xA4" + run + "\xF0\x9F\x98\x80" + run));
    for (const char* invalid : {"\xFF", "\xC3", "\xE2\x82", "\x80"}) {
        EXPECT_FALSE(platform::isValidUTF8(run + invalid + run)) << invalid;
        EXPECT_FALSE(platform::isValidUTF8(run + run + invalid)) << invalid;
    }
}

TEST(Unicode, Latin1BytesBecomeTheirCodePoints) {
    // Byte 0x80 becomes the control character U+0080, not the euro sign it stands for in
    // Windows-1252.
    EXPECT_EQ(platform::latin1ToUTF8("caf\xE9 \xFF\x80"), "café ÿ\u0080");
    EXPECT_EQ(platform::latin1ToUTF8("plain"), "plain");
}

TEST(Unicode, GraphemeCountCountsUserPerceivedCharacters) {
    struct Case {
        std::string text;
        std::size_t count;
    };
    // The count is neither bytes nor code points: the family is 18 bytes and five code points, yet
    // one character.
    const Case cases[] = {
        {"", 0},
        {"a@b.c", 5},
        {"e\xCC\x81", 1},                                  // e + combining acute
        {"\xF0\x9F\x87\xB9\xF0\x9F\x87\xB7", 1},           // a flag: two regional indicators
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1}, // family (ZWJ sequence)
        {"\r\n", 1},
        {"\xC3\xA7ok", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::graphemeCount(c.text), c.count) << c.text;
    }
}

TEST(Unicode, GraphemePrefixCutsOnlyBetweenCharacters) {
    struct Case {
        std::string text;
        std::size_t count;
        std::string prefix;
    };
    // A count past the end gives the whole text. The literals are split after \x81 because a hex
    // escape takes in every hex digit that follows, and the next letter, e, is one.
    const Case cases[] = {
        {"", 3, ""},
        {"abc", 0, ""},
        {"abc", 5, "abc"},
        {"e\xCC\x81" "e\xCC\x81" "x", 2, "e\xCC\x81" "e\xCC\x81"}, // marks stay with their letter
        {"\xF0\x9F\x87\xB9\xF0\x9F\x87\xB7!", 1, "\xF0\x9F\x87\xB9\xF0\x9F\x87\xB7"},
        {"a\r\nb", 2, "a\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::graphemePrefix(c.text, c.count), c.prefix) << c.text;
    }
}

TEST(Unicode, LettersMarksAndNumbersOfAnyScript) {
    for (char32_t c : {U'a', U'Z', U'\u00E7', U'\u0301', U'\u0663', U'\u4E2D', U'5'}) {
        EXPECT_TRUE(platform::isLetterMarkOrNumber(c)) << static_cast<std::uint32_t>(c);
    }
    for (char32_t c : {U' ', U'-', U'!', U'_', U'\u2014', U'\U0001F600'}) {
        EXPECT_FALSE(platform::isLetterMarkOrNumber(c)) << static_cast<std::uint32_t>(c);
    }
}

TEST(Unicode, LowercasedLettersMarksAndNumbersKeepNonASCIILetters) {
    EXPECT_EQ(platform::lowercasedLettersMarksAndNumbers("Zento-Qu\u00C4rn 2!"), "zentoqu\u00E4rn2");
    // U+0130 becomes a plain i without a combining dot, which would otherwise be kept as a mark,
    // and the Kelvin sign U+212A becomes k.
    EXPECT_EQ(platform::lowercasedLettersMarksAndNumbers("MORS\u0130K_\u212A"), "morsikk");
    EXPECT_EQ(platform::lowercasedLettersMarksAndNumbers("-_ !."), "");
}

// Every length around the sizes looked at together, with one byte past
// ASCII at each place in turn.
TEST(Unicode, IsASCIIFindsAByteAboveASCIIWhereverItIs) {
    for (std::size_t length = 0; length <= 20; ++length) {
        const std::string plain(length, 'a');
        EXPECT_TRUE(platform::isASCII(plain)) << length;
        for (std::size_t at = 0; at < length; ++at) {
            std::string marked = plain;
            // 0x80 is the lowest value past ASCII, with only the top bit set.
            marked[at] = static_cast<char>(0x80);
            EXPECT_FALSE(platform::isASCII(marked)) << length << " " << at;
            // Within a longer text, only the viewed part counts.
            EXPECT_TRUE(platform::isASCII(std::string_view(marked).substr(0, at))) << length << " " << at;
        }
    }
    EXPECT_TRUE(platform::isASCII("\x7F\x01"));
}
