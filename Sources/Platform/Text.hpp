#pragma once

#include <bit>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The one home of the program's small text steps: trims, joins, splits and
// whole-text integer parsing. Byte-set steps work on bytes: every character
// they look for is ASCII, so UTF-8 text around it is never split.

// Spaces and tabs: the blanks of header lines, configuration files and
// command output.
inline constexpr std::string_view kBlanks = " \t";
// Blanks plus CR and LF.
inline constexpr std::string_view kBlanksAndLineBreaks = " \t\r\n";

// --- trims

// Removes Unicode white space and line breaks (see `isWhitespaceOrNewline`)
// at both ends, by code point.
std::string trimmed(std::string_view text);

// The text trimmed as `trimmed` does, or absent when nothing is left (or
// there was no text).
std::optional<std::string> nonBlankTrimmed(const std::optional<std::string>& text);

// Removes every leading and trailing byte that is one of `characters`.
std::string_view trimmedOf(std::string_view text, std::string_view characters);
// The same at one end only.
std::string_view trimmedLeading(std::string_view text, std::string_view characters);
std::string_view trimmedTrailing(std::string_view text, std::string_view characters);

// Removes white space that is not a line break at both ends: blanks, tabs and
// the Unicode space separators (no-break space, em space, ideographic space...).
// A view into `text`, so header values keep their bytes.
std::string_view trimmedSpaces(std::string_view text);

// Removes spaces and tabs at both ends.
inline std::string_view trimmedBlanks(std::string_view text) { return trimmedOf(text, kBlanks); }

// Removes whole line breaks (LF or CR LF) at both ends; a lone CR is text
// and stays.
std::string_view trimmedOfLineBreaks(std::string_view text);

// --- splits

// The pieces between occurrences of `separator` (one or more bytes), empty
// pieces kept: "a,,b" gives "a", "", "b" and "" gives one empty piece.
std::vector<std::string_view> split(std::string_view text, std::string_view separator);

// The pieces between bytes that are any of `separators`, empty pieces dropped.
std::vector<std::string_view> splitDroppingEmpty(std::string_view text, std::string_view separators);

// The lines of the text, each ended by CR LF, LF or a lone CR; empty lines
// are kept, and text that ends in a line break ends in one empty line.
std::vector<std::string_view> splitLines(std::string_view text);

// --- joins

// The pieces with `separator` between each two (nothing before the first or
// after the last; an empty piece still gets its separators).
template <typename Range>
    requires requires(const Range& range) { std::string_view(*std::begin(range)); }
std::string joined(const Range& pieces, std::string_view separator = {}) {
    std::string text;
    bool first = true;
    for (const auto& piece : pieces) {
        if (!first) {
            text.append(separator);
        }
        first = false;
        text.append(std::string_view(piece));
    }
    return text;
}

inline std::string joined(std::initializer_list<std::string_view> pieces, std::string_view separator = {}) {
    return joined<std::initializer_list<std::string_view>>(pieces, separator);
}

// Every occurrence of `from` (not empty) replaced by `to`.
std::string replacingAll(std::string_view text, std::string_view from, std::string_view to);

// --- integers

// The whole text as a number in `base`: digits only (and a leading "-" for a
// signed type); no "+", no blanks, no "0x". Absent when anything else is
// there or the value does not fit `T`.
template <std::integral T>
std::optional<T> parseInteger(std::string_view text, int base = 10) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// A decimal number as people write it in a file: like `parseInteger`, but a
// single leading "+" is taken too ("+5", "-5"; never "+-5").
template <std::integral T>
std::optional<T> parseIntegerAllowingPlus(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) {
            return std::nullopt;
        }
    }
    return parseInteger<T>(text);
}

// Decimal digits only; a value past the largest one reads as the largest, so
// that a caller's limit refuses it instead of the number wrapping round.
std::optional<std::uint64_t> parseDecimalSaturating(std::string_view text);

// --- scans

// The first byte from `at` on that a scan has to look at, or the end of
// `text` when none of the rest needs looking at. `flagged` tests eight bytes
// read as one number (in machine order) and sets the top bit of each byte
// that may hold what the scan looks for; no byte before the first one it sets
// may hold it. The last bytes are tested in the eight that end the text;
// text shorter than eight bytes is never passed over. Long text with little
// to find is then walked a word at a time rather than byte by byte.
template <typename Flags> std::size_t nextByteToLookAt(std::string_view text, std::size_t at, Flags flagged) {
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    constexpr bool little = std::endian::native == std::endian::little;
    const auto first = [](std::uint64_t flags) {
        return static_cast<std::size_t>(little ? std::countr_zero(flags) : std::countl_zero(flags)) / 8;
    };
    if (text.size() < sizeof(std::uint64_t)) return at;
    std::uint64_t word = 0;
    for (; at + sizeof word <= text.size(); at += sizeof word) {
        std::memcpy(&word, text.data() + at, sizeof word);
        if (const std::uint64_t flags = flagged(word) & highs; flags != 0) return at + first(flags);
    }
    if (at >= text.size()) return text.size();
    // The last eight bytes, of which those before `at` were looked at already.
    const std::size_t base = text.size() - sizeof word;
    const unsigned seen = static_cast<unsigned>(at - base) * 8;
    std::memcpy(&word, text.data() + base, sizeof word);
    const std::uint64_t flags = flagged(word) & highs & (little ? ~0ULL << seen : ~0ULL >> seen);
    return flags != 0 ? base + first(flags) : text.size();
}

} // namespace platform
