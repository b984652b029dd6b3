#include "ZentoQuarnCore/Engine/LaravelLogParser.hpp"

#include <algorithm>
#include <fstream>
#include <optional>

#include "Platform/Regex.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"

namespace zentoquarn {

namespace {

// Date, a space or "T", time with an optional fraction; then environment,
// level and message. Digits and white space are meant in the Unicode sense.
const platform::Regex& headerPattern() {
    static const platform::Regex pattern(
        R"(^\[(\p{Nd}{4}-\p{Nd}{2}-\p{Nd}{2}[ T]\p{Nd}{2}:\p{Nd}{2}:\p{Nd}{2}(?:\.\p{Nd}+)?)\])"
        R"([\t\n\f\r\p{Z}]+([A-Za-z0-9_.-]+)\.([A-Za-z]+):[\t\n\f\r\p{Z}]?(.*)$)");
    return pattern;
}

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

} // namespace

std::vector<LogEntry> LaravelLogParser::parse(std::string_view text, std::size_t maxEntries) {
    const platform::Regex& header = headerPattern();
    if (!header.ok() || maxEntries == 0) {
        return {};
    }

    std::vector<LogEntry> entries;
    std::optional<LogEntry> current;
    std::string trace;
    bool traceHasLines = false;
    auto finish = [&] {
        if (current) {
            current->stackTrace = platform::trimmedOf(trace, "\n\v\f\r");
            entries.push_back(std::move(*current));
            current.reset();
        }
    };

    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        if (end < text.size() && line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        start = end + 1;

        if (const auto fields = header.matchWhole(line)) {
            finish();
            current = LogEntry{platform::UUID(),
                               std::string((*fields)[1]),
                               std::string((*fields)[2]),
                               parseLogSeverity(std::string((*fields)[3])),
                               std::string((*fields)[4]),
                               ""};
            trace.clear();
            traceHasLines = false;
        } else if (current) {
            if (traceHasLines) {
                trace += '\n';
            }
            trace.append(line);
            traceHasLines = true;
        }
    }
    finish();

    if (entries.size() > maxEntries) {
        entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(maxEntries));
    }
    std::reverse(entries.begin(), entries.end());
    return entries;
}

std::vector<LogEntry> LaravelLogParser::readTail(const std::filesystem::path& path, std::size_t maxBytes,
                                                 std::size_t maxEntries) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return {};
    }
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    const std::size_t length = end > 0 ? static_cast<std::size_t>(end) : 0;
    const std::size_t offset = length > maxBytes ? length - maxBytes : 0;

    std::string bytes(length - offset, '\0');
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));

    // A cut inside a multi-byte character would make the whole tail fail UTF-8
    // and be read as Latin-1, garbling every other character in it; the
    // partial character is dropped instead (it belongs to a line that the
    // parser drops anyway).
    if (offset > 0) {
        std::size_t skip = 0;
        while (skip < bytes.size() && skip < 3 && isContinuationByte(bytes[skip])) {
            ++skip;
        }
        bytes.erase(0, skip);
    }
    const std::string text = platform::isValidUTF8(bytes) ? bytes : platform::latin1ToUTF8(bytes);
    return parse(text, maxEntries);
}

} // namespace zentoquarn
