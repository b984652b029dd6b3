#include "ZentoQuarnRuntime/HostEventText.hpp"

#include "Platform/Iso8601.hpp"
#include "Platform/Text.hpp"
#include "ZentoQuarnRuntime/MailAttachment.hpp"

#include <array>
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

// Mail and dumps come from outside: their control characters (C0 but the
// tab, DEL, C1) are shown as U+FFFD, so that no text can move the cursor,
// drive the terminal, or fake a line of its own.
std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Mail bodies are long and nearly all printable: the bytes between two
    // replaced ones are copied as one run.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!kBytesToLookAt[byte]) {
            continue;
        }
        const bool c1 = byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (byte == 0xC2 && !c1) {
            continue;
        }
        out.append(text, kept, i - kept);
        out += kReplacementCharacter;
        if (c1) {
            ++i;
        }
        kept = i + 1;
    }
    out.append(text, kept);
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
// counted, so a 60 MB body never becomes millions of strings.
class DetailLines {
public:
    void add(std::string line) {
        if (shown_.size() < HostEventText::maxDetailLines) {
            shown_.push_back(std::move(line));
        } else {
            ++more_;
        }
    }
    void addLines(std::string_view prefix, std::string_view text) {
        forEachLine(text, [&](std::string_view line) {
            if (shown_.size() < HostEventText::maxDetailLines) {
                shown_.push_back(std::string(prefix) + printable(line));
            } else {
                ++more_;
            }
        });
    }
    std::string below(std::string summary) const {
        for (const std::string& line : shown_) summary += "\n" + line;
        if (more_ > 0) summary += "\n  \u2026 " + std::to_string(more_) + (more_ == 1 ? " more line" : " more lines");
        return summary;
    }

private:
    std::vector<std::string> shown_;
    std::size_t more_ = 0;
};

std::string printableList(const std::vector<std::string>& items) { return printable(platform::joined(items, ", ")); }

} // namespace

std::string HostEventText::formatRequestLog(const QuarnRequestLog& log) {
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.1f", log.durationMs);
    std::string text = platform::iso8601::format(log.timestamp) + " " + log.method + " " +
                       (log.isHTTPS ? "https://" : "http://") + log.host + log.path + " " +
                       std::to_string(log.statusCode) + " " + std::to_string(log.responseBytes) + " B " + duration +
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
    for (const std::string& link : email.detectedLinks) details.add("  Link: " + printable(link));
    for (const MailAttachment& attachment : MailAttachment::list(email.rawSource)) {
        details.add("  Attachment: " + printable(attachment.label()));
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
