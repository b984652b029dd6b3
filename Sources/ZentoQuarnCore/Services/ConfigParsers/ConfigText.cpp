/*
 * Trims, splits, joins and replaces text in single passes. The trimming and splitting functions
 * return views into the caller's text, which must outlive them; joining and replacing build new
 * strings.
 */
#include "ZentoQuarnCore/Services/ConfigParsers/ConfigText.hpp"

namespace zentoquarn::configtext {

std::string_view trimCharacters(std::string_view text, std::string_view characters) {
    auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) {
        return {};
    }
    auto last = text.find_last_not_of(characters);
    return text.substr(first, last - first + 1);
}

// A separator at either end or next to another adds nothing: "a,,b," split at "," gives "a" and
// "b".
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

// Yields one more piece than there are line feeds, so empty text gives one empty line and a line
// feed at the end adds an empty last line.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// The search goes on after each match in the source, so inserted text is not searched again. The
// text to replace must not be empty, or the position would never advance.
std::string replacingAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string result;
    result.reserve(text.size());
    std::size_t start = 0;
    while (true) {
        auto found = text.find(from, start);
        if (found == std::string_view::npos) {
            result.append(text.substr(start));
            return result;
        }
        result.append(text.substr(start, found - start));
        result.append(to);
        start = found + from.size();
    }
}

std::string joined(const std::vector<std::string_view>& pieces, std::string_view separator) {
    std::string result;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            result.append(separator);
        }
        result.append(pieces[i]);
    }
    return result;
}

} // namespace zentoquarn::configtext
