#include "ZentoQuarnHost/HostConsole.hpp"

#include "Platform/Iso8601.hpp"
#include "ZentoKit/Utilities/ZentoByteFormatter.hpp"
#include "ZentoQuarnHost/MailAttachment.hpp"

#include <cstdio>
#include <iostream>
#include <string_view>
#include <vector>

namespace zentoquarn {

namespace {

constexpr std::string_view kReplacementCharacter = "\uFFFD";

// Mail and dumps come from outside: their control characters (C0 but the
// tab, DEL, C1) are shown as U+FFFD, so that no text can move the cursor,
// drive the terminal, or fake a line of its own.
std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            out += kReplacementCharacter;
        } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out += kReplacementCharacter;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        result.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return result;
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return printable(text);
}

// The first line, then at most `HostConsole::maxDetailLines` more.
std::string capped(std::string first, const std::vector<std::string>& details) {
    const std::size_t shown = std::min(details.size(), HostConsole::maxDetailLines);
    for (std::size_t i = 0; i < shown; ++i) first += "\n" + details[i];
    if (details.size() > shown) {
        const std::size_t more = details.size() - shown;
        first += "\n  \u2026 " + std::to_string(more) + (more == 1 ? " more line" : " more lines");
    }
    return first;
}

} // namespace

void HostConsole::line(const std::string& text) {
    std::lock_guard guard(lock_);
    // Flushed at once: the host usually runs with its output in a pipe or a log.
    std::cout << text << std::endl;
}

void HostConsole::status(const std::string& server, const std::string& text) {
    std::lock_guard guard(lock_);
    auto& last = lastStatus_[server];
    if (last == text) return;
    last = text;
    std::cout << server << ": " << text << std::endl;
}

void HostConsole::requestLog(const QuarnRequestLog& log) { line(formatRequestLog(log)); }

std::string HostConsole::formatRequestLog(const QuarnRequestLog& log) {
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.1f", log.durationMs);
    std::string text = platform::iso8601::format(log.timestamp) + " " + log.method + " " +
                       (log.isHTTPS ? "https://" : "http://") + log.host + log.path + " " +
                       std::to_string(log.statusCode) + " " + std::to_string(log.responseBytes) + " B " + duration +
                       " ms " + log.upstreamKind;
    if (log.siteName) text += " (" + *log.siteName + ")";
    return text;
}

std::string HostConsole::formatMail(const CaughtDevEmail& email) {
    std::string summary = "Mail caught: from " + printable(email.from) + " to " + joined(email.to) + " \"" +
                          printable(email.subject) + "\"";
    if (!email.detectedOTPs.empty()) summary += " codes: " + joined(email.detectedOTPs);
    if (!email.detectedLinks.empty()) {
        summary += " (" + std::to_string(email.detectedLinks.size()) +
                   (email.detectedLinks.size() == 1 ? " link)" : " links)");
    }
    std::vector<std::string> details;
    for (const std::string& link : email.detectedLinks) details.push_back("  Link: " + printable(link));
    for (const MailAttachment& attachment : MailAttachment::list(email.rawSource)) {
        details.push_back("  Attachment: " + printable(attachment.name) + " (" +
                          zentokit::ZentoByteFormatter::format(static_cast<std::int64_t>(attachment.size)) + ")");
    }
    for (std::string_view line : lines(email.textBody)) details.push_back("  | " + printable(line));
    return capped(std::move(summary), details);
}

std::string HostConsole::formatDump(const DumpEntry& dump) {
    std::string summary = "Dump received: " + (dump.label.empty() ? std::string("(no label)") : printable(dump.label)) +
                          " from " + printable(dump.origin) + " [" + dump.id.string() + "]";
    std::vector<std::string> details;
    for (std::string_view line : lines(dump.payloadJSON)) details.push_back("  " + printable(line));
    return capped(std::move(summary), details);
}

} // namespace zentoquarn
