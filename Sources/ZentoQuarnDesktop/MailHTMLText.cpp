/*
 * Turns a mail's HTML into plain lines in one pass from left to right, without building a tree.
 * The loop in mailHTMLText sorts each position into character reference, plain text, comment or
 * tag, and hands what is to be read to a LineWriter. The writer holds back spaces and line breaks
 * so that runs of them collapse. A second pass over the finished text trims the lines and drops
 * empty ones. Malformed input raises no error: unknown references stay as written, and an unclosed
 * comment or hidden element swallows the rest.
 */
#include "ZentoQuarnDesktop/MailHTMLText.hpp"

#include "Platform/Bytes.hpp"
#include "Platform/Text.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

namespace zentoquarn {

namespace {

constexpr std::array<std::string_view, 22> kBlockTags = {
    "p",  "div", "br", "li", "tr",  "h1",      "h2",      "h3",     "h4",     "h5",      "h6",
    "hr", "ul",  "ol", "table", "blockquote", "section", "article", "header", "footer", "pre", "dt"};
constexpr std::array<std::string_view, 2> kCellTags = {"td", "th"};
// Their content is no text of the mail.
constexpr std::array<std::string_view, 4> kHiddenTags = {"style", "script", "head", "title"};

template <std::size_t N>
bool isOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Matches ASCII only, so the bytes of a multi-byte UTF-8 character pass through the writer one by
// one unchanged.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string lowercase(std::string_view text) {
    std::string out(text);
    // The parameter is unsigned because std::tolower is undefined for the negative values a plain
    // char can hold.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

void appendUTF8(std::string& out, std::uint32_t code) {
    // Zero, surrogates and values past the last code point have no valid encoding here and become
    // U+FFFD. As an example of the branches below, 0xE9 takes two bytes: 0xC0 | 3 gives 0xC3, and
    // 0x80 | 0x29 gives 0xA9.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The character a reference at `text` (just after '&') stands for, and how
// many bytes it took up to and with its ';'; nothing when it is not one
// decoded here (it then stays as written).
bool decodeReference(std::string_view text, std::string& out, std::size_t& length) {
    const std::size_t semicolon = text.find(';');
    // A reference has 1 to 10 characters before its ';', so an ordinary '&' in a sentence is not
    // joined to a semicolon far behind it.
    if (semicolon == std::string_view::npos || semicolon == 0 || semicolon > 10) return false;
    const std::string_view name = text.substr(0, semicolon);
    length = semicolon + 1;
    if (name.front() == '#') {
        const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
        const std::string_view digits = name.substr(hex ? 2 : 1);
        // Seven digits are at most 0xFFFFFFF in hexadecimal, so the sum below cannot overflow 32
        // bits; appendUTF8 deals with values that are too large.
        if (digits.empty() || digits.size() > 7) return false;
        std::uint32_t code = 0;
        for (const char c : digits) {
            const int value = hex ? platform::hexDigitValue(c) : (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : -1);
            if (value < 0) return false;
            // For "#x41" the code goes from 4 to 4 * 16 + 1 = 65, the letter A.
            code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(value);
        }
        // A no-break space is a space to read.
        if (code == 0xA0) code = ' ';
        appendUTF8(out, code);
        return true;
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> named = {
        {{"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}}};
    for (const auto& [reference, character] : named) {
        if (name == reference) {
            out += character;
            return true;
        }
    }
    return false;
}

// Appends text, collapsing white space as a browser does: a run becomes one
// space, and none at the start of a line.
class LineWriter {
public:
    void text(char c) {
        if (isSpace(c)) {
            pendingSpace_ = true;
            return;
        }
        // A space is written only once a visible character follows it, so a run gives one space
        // and the text never ends in one.
        if (pendingSpace_ && !out_.empty() && out_.back() != '\n') out_ += ' ';
        pendingSpace_ = false;
        out_ += c;
    }
    void text(std::string_view characters) {
        for (const char c : characters) text(c);
    }
    void space() { pendingSpace_ = true; }
    void lineBreak() {
        // A space waiting before a break is dropped, and a break right after another adds nothing:
        // "</p><p>" starts one new line, not two.
        pendingSpace_ = false;
        if (!out_.empty() && out_.back() != '\n') out_ += '\n';
    }
    std::string finish() {
        while (!out_.empty() && out_.back() == '\n') out_.pop_back();
        return out_;
    }

private:
    std::string out_;
    bool pendingSpace_ = false;
};

// Where "</name" starts (any case) from `from` on; npos without one.
std::size_t findEndTag(std::string_view html, std::size_t from, const std::string& name) {
    // `name` must be lower case already, as only the candidate is converted.
    for (std::size_t at = html.find("</", from); at != std::string_view::npos; at = html.find("</", at + 2)) {
        const std::string_view candidate = html.substr(at + 2, name.size());
        if (candidate.size() == name.size() && lowercase(candidate) == name) return at;
    }
    return std::string_view::npos;
}

} // namespace

std::string mailHTMLText(std::string_view html) {
    LineWriter writer;
    std::size_t i = 0;
    while (i < html.size()) {
        const char c = html[i];
        if (c == '&') {
            std::string decoded;
            std::size_t length = 0;
            if (decodeReference(html.substr(i + 1), decoded, length)) {
                // Decoded text goes straight to the writer and is not parsed again, so "&lt;b&gt;"
                // reads "<b>" and is no tag. A decoded space collapses with its neighbours.
                writer.text(decoded);
                // The 1 is for the '&', which `length` leaves out: "&amp;" has length 4 and moves
                // on by 5.
                i += 1 + length;
            } else {
                writer.text(c);
                ++i;
            }
            continue;
        }
        if (c != '<') {
            writer.text(c);
            ++i;
            continue;
        }
        if (html.substr(i, 4) == "<!--") {
            const std::size_t end = html.find("-->", i + 4);
            i = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        const std::size_t close = html.find('>', i + 1);
        if (close == std::string_view::npos) {
            // No tag after all: the rest is text.
            writer.text(html.substr(i));
            break;
        }
        std::string_view tag = html.substr(i + 1, close - i - 1);
        const bool closing = !tag.empty() && tag.front() == '/';
        if (closing) tag.remove_prefix(1);
        // Without a delimiter find_first_of gives npos, and std::min turns that into the whole
        // tag. "BR /" and "br/" both end up as "br".
        const std::size_t nameEnd = std::min(tag.size(), tag.find_first_of(" \t\r\n\f/"));
        const std::string name = lowercase(tag.substr(0, nameEnd));
        i = close + 1;
        if (!closing && isOneOf(name, kHiddenTags)) {
            // Everything up to its end tag goes.
            const std::size_t end = findEndTag(html, i, name);
            // A missing end tag passes npos on, and the next line then skips to the end of the
            // input.
            const std::size_t endClose = end == std::string_view::npos ? end : html.find('>', end);
            i = endClose == std::string_view::npos ? html.size() : endClose + 1;
            continue;
        }
        // Opening and closing tags are treated alike, so text after a block starts a new line too.
        if (isOneOf(name, kBlockTags)) {
            writer.lineBreak();
        } else if (isOneOf(name, kCellTags)) {
            writer.space();
        }
        // Inline markup leaves no gap of its own.
    }
    std::string text = writer.finish();
    // Each line without the spaces a block left at its ends.
    std::string out;
    for (const std::string_view line : platform::splitLines(text)) {
        const std::string_view trimmedLine = platform::trimmedBlanks(line);
        if (trimmedLine.empty()) continue;
        // The break goes between kept lines, so the result has none at its end.
        if (!out.empty()) out += '\n';
        out += trimmedLine;
    }
    return out;
}

} // namespace zentoquarn
