#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace platform {

// Text is UTF-8 throughout the program; these helpers work on Unicode code
// points, never on raw bytes. Invalid sequences decode as U+FFFD.
std::u32string decodeUTF8(std::string_view text);
std::string encodeUTF8(std::u32string_view codePoints);
bool isValidUTF8(std::string_view text);
// Reads every byte as the ISO Latin-1 character of the same number; the
// fallback for peer text that is not UTF-8 (it cannot fail).
std::string latin1ToUTF8(std::string_view bytes);

// Full Unicode simple case mapping of every code point (not only ASCII).
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

// ASCII-only case folding, for protocol words and header names.
std::string asciiLowercased(std::string_view text);
// The same, in place: no copy for text that is already owned.
void lowercaseASCII(std::string& text);
// Equality under ASCII-only case folding, without building the folded copies.
inline bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
        if (x != y) {
            return false;
        }
    }
    return true;
}

// Whether `text` holds `needle` under ASCII-only case folding, without
// building folded copies.
inline bool containsIgnoringASCIICase(std::string_view text, std::string_view needle) {
    for (std::size_t at = 0; at + needle.size() <= text.size(); ++at) {
        if (equalsIgnoringASCIICase(text.substr(at, needle.size()), needle)) {
            return true;
        }
    }
    return false;
}

// True when every byte is below 0x80: the fast path past the Unicode helpers.
// Bytes are looked at eight or four together, the last ones in a read that
// may overlap the one before; a byte of 0x80 or more sets its top bit.
inline bool isASCII(std::string_view text) {
    const char* bytes = text.data();
    const std::size_t size = text.size();
    const auto load = [bytes]<typename Word>(Word, std::size_t at) {
        Word word = 0;
        std::memcpy(&word, bytes + at, sizeof word);
        return static_cast<std::uint64_t>(word);
    };
    std::uint64_t seen = 0;
    if (size >= 8) {
        for (std::size_t at = 0; at + 8 <= size; at += 8) {
            seen |= load(std::uint64_t{}, at);
        }
        seen |= load(std::uint64_t{}, size - 8);
    } else if (size >= 4) {
        seen = load(std::uint32_t{}, 0) | load(std::uint32_t{}, size - 4);
    } else {
        for (std::size_t at = 0; at < size; ++at) {
            seen |= static_cast<unsigned char>(bytes[at]);
        }
    }
    return (seen & 0x8080808080808080ULL) == 0;
}

} // namespace platform

namespace platform {

// True for the code points that count as white space or line breaks
// (ASCII blanks and controls 9-13, NEL, NBSP and the Unicode space separators).
bool isWhitespaceOrNewline(char32_t c);

} // namespace platform

namespace platform {

// The number of user-perceived characters (extended grapheme clusters, as
// ICU's character break iterator finds them): "e" with a combining accent, a
// flag or a family emoji each count once.
std::size_t graphemeCount(std::string_view text);
// The first `count` user-perceived characters of the text (all of it when it
// holds fewer), cut only between characters.
std::string graphemePrefix(std::string_view text, std::size_t count);

// Whether the code point is a letter, a mark or a number of any script
// (Unicode general categories L, M and N).
bool isLetterMarkOrNumber(char32_t c);

// The text lower-cased (full Unicode) with only its letters, marks and
// numbers kept: "Zento-Quärn 2" gives "zentoquärn2". The one normal form
// for free-form application names.
std::string lowercasedLettersMarksAndNumbers(std::string_view text);

} // namespace platform
