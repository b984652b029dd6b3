#include "ZentoQuarnRuntime/HostEventText.hpp"

#include "Platform/Iso8601.hpp"
#include "Platform/Text.hpp"
#include "ZentoQuarnRuntime/MailAttachment.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace zentoquarn {

namespace {

constexpr std::string_view kReplacementCharacter = "\uFFFD";

// The bytes `printable` has to look at: the control characters, and 0xC2,
// the lead byte of every C1 control. Every other byte is kept as it is.
constexpr std::array<bool, 256> kBytesToLookAt = [] {
    std::array<bool, 256> table{};
    for (unsigned byte = 0; byte < 0x20; ++byte) table[byte] = byte != '\t';
    table[0x7F] = true;
    table[0xC2] = true;
    return table;
}();

// The top bits of the bytes in `word` below 0x20, 0x7F or 0xC2 (the usual
// tests for a zero byte, on the word and on its differences from those
// values). A tab counts too, and so may a byte beside one of those: they are
// only looked at again.
std::uint64_t bytesToLookAt(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const auto zeroBytes = [](std::uint64_t value) { return (value - ones) & ~value & highs; };
    const std::uint64_t below20 = (word - 0x20 * ones) & ~word & highs;
    return below20 | zeroBytes(word ^ (0x7F * ones)) | zeroBytes(word ^ (0xC2 * ones));
}

// Mail and dumps come from outside: their control characters (C0 but the
// tab, DEL, C1) are shown as U+FFFD, so that no text can move the cursor,
// drive the terminal, or fake a line of its own. Appended to `out`.
void appendPrintable(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size());
    // Mail bodies are long and nearly all printable: the bytes between two
    // replaced ones are copied as one run, and eight bytes with nothing to
    // look at are passed together.
    std::size_t kept = 0;
    std::size_t i = 0;
    while ((i = platform::nextByteToLookAt(text, i, bytesToLookAt)) < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool c1 = byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (!kBytesToLookAt[byte] || (byte == 0xC2 && !c1)) {
            ++i;
            continue;
        }
        out.append(text, kept, i - kept);
        out += kReplacementCharacter;
        i += c1 ? 2 : 1;
        kept = i;
    }
    out.append(text, kept);
}

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// At most `maxLineBytes` of `text`, printable, cut before a character that
// would pass the bound, then a note of how many bytes were left out of the
// `wholeSize` bytes that `text` begins.
void appendExcerpt(std::string& out, std::string_view text, std::size_t wholeSize) {
    std::size_t cut = text.size();
    if (cut > HostEventText::maxLineBytes) {
        cut = HostEventText::maxLineBytes;
        while (cut > 0 && isContinuationByte(text[cut])) --cut;
    }
    appendPrintable(out, text.substr(0, cut));
    if (cut < wholeSize) out += " \u2026 " + std::to_string(wholeSize - cut) + " more bytes";
}

void appendExcerpt(std::string& out, std::string_view text) { appendExcerpt(out, text, text.size()); }

std::string printable(std::string_view text) {
    std::string out;
    appendExcerpt(out, text);
    return out;
}

// Calls `each` with every line of `text` (a CR before the LF dropped).
template <typename Each> void forEachLine(std::string_view text, Each each) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        each(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

// The detail lines under a summary: the first ones kept, the rest only
// counted, so a 60 MB body never becomes millions of strings. The kept lines
// are written into one text as they come.
class DetailLines {
public:
    void add(std::string_view prefix, std::string_view text) {
        if (shown_ < HostEventText::maxDetailLines) {
            text_.append("\n").append(prefix);
            appendExcerpt(text_, text);
            ++shown_;
        } else {
            ++more_;
        }
    }
    void addLines(std::string_view prefix, std::string_view text) {
        forEachLine(text, [&](std::string_view line) {
            if (shown_ < HostEventText::maxDetailLines) {
                text_.append("\n").append(prefix);
                appendExcerpt(text_, line);
                ++shown_;
            } else {
                ++more_;
            }
        });
    }
    std::string below(std::string summary) const {
        summary += text_;
        if (more_ > 0) summary += "\n  \u2026 " + std::to_string(more_) + (more_ == 1 ? " more line" : " more lines");
        return summary;
    }

private:
    std::string text_;
    std::size_t shown_ = 0;
    std::size_t more_ = 0;
};

// The items joined with ", ", shown as one excerpt: once the bound is
// passed, the items after it are only counted, not joined.
std::string printableList(const std::vector<std::string>& items) {
    std::string joined;
    std::size_t wholeSize = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string_view separator = i > 0 ? ", " : "";
        wholeSize += separator.size() + items[i].size();
        // Joined a few bytes past the bound, so that the cut still sees
        // where the next character begins.
        constexpr std::size_t kJoinedBytes = HostEventText::maxLineBytes + 4;
        for (const std::string_view piece : {separator, std::string_view(items[i])}) {
            joined.append(piece.substr(0, kJoinedBytes - std::min(joined.size(), kJoinedBytes)));
        }
    }
    std::string out;
    appendExcerpt(out, joined, wholeSize);
    return out;
}

} // namespace

std::string HostEventText::formatRequestLog(const QuarnRequestLog& log) {
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.1f", log.durationMs);
    // Only a path joins the host into one address; a target of another form
    // ("*" of OPTIONS, "host:port" of CONNECT) stands apart from it.
    const std::string_view targetSeparator = log.path.starts_with('/') ? "" : " ";
    std::string text = platform::iso8601::format(log.timestamp) + " " + log.method + " " +
                       (log.isHTTPS ? "https://" : "http://") + log.host + std::string(targetSeparator) + log.path +
                       " " + std::to_string(log.statusCode) + " " + std::to_string(log.responseBytes) + " B " + duration +
                       " ms " + log.upstreamKind;
    if (log.cutShort) text += " cut short";
    if (log.siteName) text += " (" + *log.siteName + ")";
    return text;
}

std::string HostEventText::formatMail(const CaughtDevEmail& email) {
    std::string summary = "Mail caught: from " + printable(email.from) + " to " + printableList(email.to) + " \"" +
                          printable(email.subject) + "\"";
    if (!email.detectedOTPs.empty()) summary += " codes: " + printableList(email.detectedOTPs);
    if (!email.detectedLinks.empty()) {
        summary += " (" + std::to_string(email.detectedLinks.size()) +
                   (email.detectedLinks.size() == 1 ? " link)" : " links)");
    }
    DetailLines details;
    for (const std::string& link : email.detectedLinks) details.add("  Link: ", link);
    for (const MailAttachment& attachment : MailAttachment::list(email.rawSource)) {
        details.add("  Attachment: ", attachment.label());
    }
    details.addLines("  | ", email.textBody);
    return details.below(std::move(summary));
}

std::string HostEventText::formatDump(const DumpEntry& dump) {
    std::string summary = "Dump received: " + (dump.label.empty() ? std::string("(no label)") : printable(dump.label)) +
                          " from " + printable(dump.origin) + " [" + dump.id.string() + "]";
    DetailLines details;
    details.addLines("  ", dump.payloadJSON);
    return details.below(std::move(summary));
}

} // namespace zentoquarn
