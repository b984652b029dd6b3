#include "Platform/Text.hpp"

#include "Platform/Unicode.hpp"

#include <limits>

namespace platform {

namespace {

// The space separators other than the blank, in UTF-8.
constexpr std::string_view kWideSpaces[] = {
    "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000"};

// The length in bytes of a white-space character (not a line break) at the
// start or at the end of `text`, or 0.
std::size_t spaceLength(std::string_view text, bool atEnd) {
    if (text.empty()) {
        return 0;
    }
    const char edge = atEnd ? text.back() : text.front();
    if (edge == ' ' || edge == '\t') {
        return 1;
    }
    if (static_cast<unsigned char>(edge) < 0x80) {
        return 0;
    }
    for (std::string_view space : kWideSpaces) {
        if (atEnd ? text.ends_with(space) : text.starts_with(space)) {
            return space.size();
        }
    }
    return 0;
}

} // namespace

std::string trimmed(std::string_view text) {
    if (isASCII(text)) {
        const auto blank = [](char c) { return isWhitespaceOrNewline(static_cast<char32_t>(c)); };
        std::size_t begin = 0;
        std::size_t end = text.size();
        while (begin < end && blank(text[begin])) ++begin;
        while (end > begin && blank(text[end - 1])) --end;
        return std::string(text.substr(begin, end - begin));
    }
    std::u32string codePoints = decodeUTF8(text);
    std::size_t begin = 0;
    std::size_t end = codePoints.size();
    while (begin < end && isWhitespaceOrNewline(codePoints[begin])) {
        ++begin;
    }
    while (end > begin && isWhitespaceOrNewline(codePoints[end - 1])) {
        --end;
    }
    if (begin == 0 && end == codePoints.size()) {
        return std::string(text);
    }
    return encodeUTF8(std::u32string_view(codePoints).substr(begin, end - begin));
}

std::optional<std::string> nonBlankTrimmed(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    std::string value = trimmed(*text);
    if (value.empty()) {
        return std::nullopt;
    }
    return value;
}

std::string_view trimmedOf(std::string_view text, std::string_view characters) {
    return trimmedTrailing(trimmedLeading(text, characters), characters);
}

std::string_view trimmedLeading(std::string_view text, std::string_view characters) {
    const auto first = text.find_first_not_of(characters);
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string_view trimmedTrailing(std::string_view text, std::string_view characters) {
    const auto last = text.find_last_not_of(characters);
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string_view trimmedSpaces(std::string_view text) {
    while (const std::size_t length = spaceLength(text, false)) {
        text.remove_prefix(length);
    }
    while (const std::size_t length = spaceLength(text, true)) {
        text.remove_suffix(length);
    }
    return text;
}

std::string_view trimmedOfLineBreaks(std::string_view text) {
    while (true) {
        if (text.starts_with("\r\n")) {
            text.remove_prefix(2);
        } else if (text.starts_with('\n')) {
            text.remove_prefix(1);
        } else {
            break;
        }
    }
    while (text.ends_with('\n')) {
        text.remove_suffix(1);
        if (text.ends_with('\r')) {
            text.remove_suffix(1);
        }
    }
    return text;
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const auto end = separator.empty() ? std::string_view::npos : text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + separator.size();
    }
}

std::vector<std::string_view> splitDroppingEmpty(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find_first_of(separators, start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
}

std::string replacingAll(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) {
        return std::string(text);
    }
    std::string result;
    result.reserve(text.size());
    std::size_t start = 0;
    while (true) {
        const auto found = text.find(from, start);
        if (found == std::string_view::npos) {
            result.append(text.substr(start));
            return result;
        }
        result.append(text.substr(start, found - start));
        result.append(to);
        start = found + from.size();
    }
}

std::optional<std::uint64_t> parseDecimalSaturating(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    constexpr auto kLargest = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        value = value > (kLargest - digit) / 10 ? kLargest : value * 10 + digit;
    }
    return value;
}

} // namespace platform
