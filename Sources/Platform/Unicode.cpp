/*
 * Converts between UTF-8 and code points, and builds case mapping, validation, character classes
 * and user-perceived character counts on top. One decoder, decodeCodePoint, decides what is well
 * formed for both decodeUTF8 and isValidUTF8, so the two agree on every input. Case mapping takes
 * a short path for ASCII and otherwise goes through code points and a C.UTF-8 locale shared by the
 * process. Grapheme work is done by ICU, with code points as the fallback when ICU reports an
 * error.
 */
#include "Platform/Unicode.hpp"

#include "Platform/Text.hpp"

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cwctype>
#include <locale.h>
#include <memory>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The C.UTF-8 locale carries the Unicode case tables whatever the user's own
// locale is; it is opened once and never released.
locale_t unicodeLocale() {
    // A function-local static is initialised once even when several threads arrive together. The
    // result is null when the system has no such locale, and callers must allow for that.
    static locale_t locale = [] {
        locale_t opened = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return opened;
    }();
    return locale;
}

// Applies `map` to each code point, with a null locale meaning plain ASCII rules. Malformed input
// that takes the longer path comes back with U+FFFD in place of the bad bytes.
template <typename Map> std::string mapped(std::string_view text, Map map) {
    // ASCII text (host names, header values, file extensions) needs no
    // decoding: it is its own code points.
    if (isASCII(text)) {
        std::string out(text);
        for (char& c : out) {
            c = static_cast<char>(map(static_cast<wint_t>(static_cast<unsigned char>(c)), nullptr));
        }
        return out;
    }
    std::u32string codePoints = decodeUTF8(text);
    locale_t locale = unicodeLocale();
    for (char32_t& c : codePoints) {
        // ASCII letters are mapped without the locale even in mixed text, so they still change
        // when the locale could not be opened: "ÀB" then lower-cases to "Àb", the accented letter
        // staying as it was.
        if (c < 0x80) {
            c = static_cast<char32_t>(map(static_cast<wint_t>(c), nullptr));
        } else if (locale != nullptr) {
            c = static_cast<char32_t>(map(static_cast<wint_t>(c), locale));
        }
    }
    return encodeUTF8(codePoints);
}

} // namespace

namespace {

// One code point starting at `at`, or, for a malformed sequence, the number
// of bytes it spans so that decoding can go on after it.
struct DecodedCodePoint {
    char32_t value = 0;
    // The defaults describe a single bad byte, which is what decodeCodePoint returns for a byte
    // that cannot start a sequence.
    std::size_t length = 1;
    bool valid = false;
};

// `at` must be inside the text. The lead byte gives the length and the first bits, and each
// following byte adds six more: E2 82 AC starts with 2, becomes 0x82, then 0x20AC, the euro sign.
DecodedCodePoint decodeCodePoint(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    std::size_t length = 0;
    char32_t value = 0;
    // The smallest value that needs this many bytes; anything below it is an overlong form and is
    // refused.
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return {};
    }
    std::size_t j = 1;
    for (; j < length && at + j < text.size(); ++j) {
        const auto next = static_cast<unsigned char>(text[at + j]);
        if ((next & 0xC0) != 0x80) {
            // The offending byte is not counted in the length, so decoding resumes on it: E2 82 41
            // gives one U+FFFD and then "A".
            break;
        }
        value = (value << 6) | (next & 0x3F);
    }
    // Refuses a sequence cut short, an overlong form (C0 80 decodes to 0, below 0x80), a value
    // past the last code point and a surrogate half. The length j is at least 1, which keeps the
    // callers' loops moving.
    if (j != length || value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return {0, j, false};
    }
    return {value, length, true};
}

} // namespace

std::u32string decodeUTF8(std::string_view text) {
    std::u32string out;
    // No code point takes less than one byte, so this reservation is enough for any input.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const DecodedCodePoint decoded = decodeCodePoint(text, i);
        out.push_back(decoded.valid ? decoded.value : kReplacement);
        i += decoded.length;
    }
    return out;
}

std::string encodeUTF8(std::u32string_view codePoints) {
    std::string out;
    out.reserve(codePoints.size());
    for (char32_t c : codePoints) {
        // Surrogates and values out of range have no UTF-8 form; replacing them keeps the output
        // valid whatever the caller passes.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            c = kReplacement;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            // U+1F600 becomes F0 9F 98 80: the top three bits go in the lead byte, then six bits
            // in each of the others.
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

bool isValidUTF8(std::string_view text) {
    // Checked in place: peers hand over megabytes at a time, and decoding to
    // code points and back would allocate four times that. Runs of ASCII,
    // most of any text, are passed eight bytes at a time: only a byte with
    // its top bit set begins a sequence to decode.
    const auto nonASCII = [](std::uint64_t word) { return word; };
    // The skip sits in the condition so that it runs again after each decoded sequence.
    for (std::size_t i = 0; (i = nextByteToLookAt(text, i, nonASCII)) < text.size();) {
        const DecodedCodePoint decoded = decodeCodePoint(text, i);
        if (!decoded.valid) {
            return false;
        }
        i += decoded.length;
    }
    return true;
}

std::string latin1ToUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            // Code points 0x80 to 0xFF take two bytes: 0xE9 gives C3 A9.
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

std::string lowercased(std::string_view text) {
    return mapped(text, [](wint_t c, locale_t locale) {
        return locale == nullptr ? (c >= 'A' && c <= 'Z' ? c + 32 : c) : towlower_l(c, locale);
    });
}

std::string uppercased(std::string_view text) {
    return mapped(text, [](wint_t c, locale_t locale) {
        return locale == nullptr ? (c >= 'a' && c <= 'z' ? c - 32 : c) : towupper_l(c, locale);
    });
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    lowercaseASCII(out);
    return out;
}

void lowercaseASCII(std::string& text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
}

} // namespace platform

namespace platform {

// The range in the default branch covers the spaces U+2000 to U+200A; the zero-width space U+200B
// is not counted as white space.
bool isWhitespaceOrNewline(char32_t c) {
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

} // namespace platform

namespace platform {

std::size_t graphemeCount(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    // ICU calls do nothing once the status holds a failure, so one check after both opens is
    // enough.
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    std::unique_ptr<UText, decltype(&utext_close)> textHolder(utext, utext_close);
    UBreakIterator* iterator = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    // The holder of the iterator is declared after that of the text, so the iterator is closed
    // first, while the text it reads still exists.
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> iteratorHolder(iterator, ubrk_close);
    if (U_FAILURE(status)) {
        return decodeUTF8(text).size();
    }
    ubrk_setUText(iterator, utext, &status);
    if (U_FAILURE(status)) {
        return decodeUTF8(text).size();
    }
    std::size_t count = 0;
    ubrk_first(iterator);
    // ubrk_first stands at offset 0, so each later boundary ends exactly one character.
    while (ubrk_next(iterator) != UBRK_DONE) {
        ++count;
    }
    return count;
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
    if (text.empty() || count == 0) {
        return {};
    }
    // Malformed input is repaired first, so the offsets below refer to `valid` and the result is
    // well-formed UTF-8, though its bytes may differ from the input's.
    const std::string valid = isValidUTF8(text) ? std::string(text) : encodeUTF8(decodeUTF8(text));
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, valid.data(), static_cast<int64_t>(valid.size()), &status);
    std::unique_ptr<UText, decltype(&utext_close)> textHolder(utext, utext_close);
    UBreakIterator* iterator = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> iteratorHolder(iterator, ubrk_close);
    if (U_SUCCESS(status)) {
        ubrk_setUText(iterator, utext, &status);
    }
    if (U_FAILURE(status)) {
        const std::u32string codePoints = decodeUTF8(valid);
        return encodeUTF8(std::u32string_view(codePoints).substr(0, std::min(count, codePoints.size())));
    }
    // Over UTF-8 text the iterator's boundaries are byte offsets.
    ubrk_first(iterator);
    // The end of the last whole character taken, and so the byte length of the prefix.
    std::int32_t end = 0;
    for (std::size_t taken = 0; taken < count; ++taken) {
        const std::int32_t next = ubrk_next(iterator);
        if (next == UBRK_DONE) {
            return valid;
        }
        end = next;
    }
    return valid.substr(0, static_cast<std::size_t>(end));
}

bool isLetterMarkOrNumber(char32_t c) {
    // The macro gives a mask with the one bit of the code point's category, so a single AND tests
    // all three groups.
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

std::string lowercasedLettersMarksAndNumbers(std::string_view text) {
    std::u32string kept;
    // Malformed bytes drop out here: they decode to U+FFFD, which is a symbol and not a letter,
    // mark or number.
    for (char32_t c : decodeUTF8(lowercased(text))) {
        if (isLetterMarkOrNumber(c)) {
            kept += c;
        }
    }
    return encodeUTF8(kept);
}

} // namespace platform
