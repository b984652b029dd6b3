#include "ZentoQuarnCore/Engine/QuarnHTTPWireCodec.hpp"

#include "Platform/Unicode.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <unordered_map>
#include <vector>

namespace zentoquarn {

namespace {

using Span = std::span<const std::uint8_t>;

constexpr std::string_view kServerLine = "Server: ZentoQuarn/1.0\r\n";
constexpr std::string_view kKeepAliveLines = "Connection: keep-alive\r\nKeep-Alive: timeout=15, max=100\r\n";
constexpr std::string_view kCloseLine = "Connection: close\r\n";

std::string_view asText(Span bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

std::size_t find(Span buffer, std::string_view needle, std::size_t from = 0) {
    if (from > buffer.size()) {
        return std::string_view::npos;
    }
    return asText(buffer).find(needle, from);
}

constexpr std::string_view kCRLF = "\r\n";
constexpr std::string_view kCRLFCRLF = "\r\n\r\n";
constexpr std::string_view kInvalidRequestLineCharacter = "Invalid character in request line";
constexpr std::string_view kInvalidHeaderCharacter = "Invalid character in header field";

// The head as UTF-8 text: the bytes themselves when they are UTF-8 already;
// otherwise read as ISO Latin-1, which accepts every byte, into `storage`.
std::string_view decodeHead(std::string_view head, std::string& storage) {
    if (platform::isASCII(head) || platform::isValidUTF8(head)) {
        return head;
    }
    storage = platform::latin1ToUTF8(head);
    return storage;
}

// The space separators other than the blank, in UTF-8.
constexpr std::string_view kWideSpaces[] = {
    "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000"};

// The length in bytes of a white-space character (not a line break) at the
// start or at the end of `text`, or 0: blanks, tabs and the Unicode space separators.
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

std::string_view trimSpaces(std::string_view text) {
    while (std::size_t n = spaceLength(text, false)) {
        text.remove_prefix(n);
    }
    while (std::size_t n = spaceLength(text, true)) {
        text.remove_suffix(n);
    }
    return text;
}

// An integer with an optional sign and at least one digit in `base`; absent
// for anything else, an overflow included.
std::optional<std::int64_t> parseInteger(std::string_view text, int base) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (magnitude > kMax + 1) {
            return std::nullopt;
        }
        return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > kMax) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(magnitude);
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(kCRLF, start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + kCRLF.size();
    }
}

// Lines are split at CR LF only, so a CR or LF still inside a line is a bare
// one. Passed on, it would end the line early at the next hop (a PHP worker,
// a proxied server) and smuggle in a header of the client's choosing; a NUL
// cuts the line short there. RFC 9112 makes such a message invalid.
bool holdsLineBreakOrNUL(std::string_view line) {
    for (const char c : line) {
        if (c == '\r' || c == '\n' || c == '\0') return true;
    }
    return false;
}

// A header line as a trimmed name and value; absent for an empty line or one without ":".
std::optional<std::pair<std::string_view, std::string_view>> splitHeader(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (line.empty() || colon == std::string_view::npos) {
        return std::nullopt;
    }
    return std::make_pair(trimSpaces(line.substr(0, colon)), trimSpaces(line.substr(colon + 1)));
}

// Methods are ASCII words in practice; anything else takes the Unicode path.
std::string upperCased(std::string_view text) {
    if (!platform::isASCII(text)) {
        return platform::uppercased(text);
    }
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

bool lowercasedContains(std::string_view value, std::string_view needle) {
    return platform::lowercased(value).find(needle) != std::string::npos;
}

struct ChunkedBody {
    platform::Bytes body;
    std::size_t end = 0;
};

// Reads a chunked body from `start`. Absent both when bytes are missing and
// when a size line is malformed: the caller's size limit and receive
// time-out end such a request. No sum below can overflow, whatever a size line says.
std::optional<ChunkedBody> decodeChunkedBody(Span buffer, std::size_t start) {
    ChunkedBody result;
    std::size_t cursor = start;
    for (;;) {
        if (cursor >= buffer.size()) {
            return std::nullopt;
        }
        const std::size_t lineEnd = find(buffer, kCRLF, cursor);
        if (lineEnd == std::string_view::npos) {
            return std::nullopt;
        }
        std::string_view sizeLine = asText(buffer.subspan(cursor, lineEnd - cursor));
        if (!platform::isASCII(sizeLine)) {
            sizeLine = {};
        }
        // Chunk extensions after ";" are ignored; empty pieces are dropped.
        std::string_view sizeText;
        for (std::size_t pieceStart = 0; pieceStart <= sizeLine.size();) {
            const std::size_t semicolon = std::min(sizeLine.find(';', pieceStart), sizeLine.size());
            if (semicolon > pieceStart) {
                sizeText = sizeLine.substr(pieceStart, semicolon - pieceStart);
                break;
            }
            pieceStart = semicolon + 1;
        }
        const std::optional<std::int64_t> size = parseInteger(trimSpaces(sizeText), 16);
        if (!size || *size < 0) {
            return std::nullopt;
        }
        const std::size_t data = lineEnd + kCRLF.size();
        const std::size_t available = buffer.size() - data;
        const auto length = static_cast<std::uint64_t>(*size);
        if (length > 0) {
            if (length > available || available - length < 2) {
                return std::nullopt;
            }
            const auto chunk = buffer.subspan(data, static_cast<std::size_t>(length));
            result.body.insert(result.body.end(), chunk.begin(), chunk.end());
            // The two bytes after the data are skipped without being looked at.
            cursor = data + static_cast<std::size_t>(length) + 2;
            continue;
        }
        if (available >= 2 && buffer[data] == 0x0D && buffer[data + 1] == 0x0A) {
            result.end = data + 2;
            return result;
        }
        // Trailer lines are skipped, not kept.
        const std::size_t trailerEnd = find(buffer, kCRLFCRLF, data);
        if (trailerEnd == std::string_view::npos) {
            return std::nullopt;
        }
        result.end = trailerEnd + kCRLFCRLF.size();
        return result;
    }
}

} // namespace

QuarnHTTPWireCodec::ParseOutcome QuarnHTTPWireCodec::parseRequest(Span buffer) {
    const std::size_t terminator = find(buffer, kCRLFCRLF);
    if (terminator == std::string_view::npos) {
        if (buffer.size() > maxUnterminatedHeadBytes) {
            return Invalid{"HTTP headers too large"};
        }
        return Incomplete{};
    }
    // ISO Latin-1 accepts every byte, so the head always decodes; the
    // "Invalid HTTP header encoding" outcome cannot arise.
    std::string converted;
    const std::string_view head = decodeHead(asText(buffer.first(terminator)), converted);
    const std::vector<std::string_view> lines = splitLines(head);
    if (lines.empty() || lines.front().empty()) {
        return Invalid{"Empty request line"};
    }
    if (holdsLineBreakOrNUL(lines.front())) {
        return Invalid{std::string(kInvalidRequestLineCharacter)};
    }

    // Method and target skip repeated spaces; the version is the rest of the line verbatim.
    std::string_view requestLine = lines.front();
    std::string_view parts[2];
    std::size_t found = 0;
    std::size_t cursor = 0;
    while (found < 2) {
        while (cursor < requestLine.size() && requestLine[cursor] == ' ') {
            ++cursor;
        }
        if (cursor >= requestLine.size()) {
            break;
        }
        const std::size_t end = std::min(requestLine.find(' ', cursor), requestLine.size());
        parts[found++] = requestLine.substr(cursor, end - cursor);
        cursor = end;
    }
    if (found < 2) {
        return Invalid{"Malformed request line"};
    }
    std::optional<std::string_view> version;
    if (cursor + 1 < requestLine.size()) {
        version = requestLine.substr(cursor + 1);
    }

    Complete complete;
    QuarnHTTPRequest& request = complete.request;
    request.method = upperCased(parts[0]);
    request.target = std::string(parts[1]);
    request.version = version ? std::string(*version) : "HTTP/1.1";

    std::int64_t contentLength = 0;
    bool chunked = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (holdsLineBreakOrNUL(lines[i])) {
            return Invalid{std::string(kInvalidHeaderCharacter)};
        }
        const auto header = splitHeader(lines[i]);
        if (!header) {
            continue;
        }
        const auto [name, value] = *header;
        request.headers.emplace_back(std::string(name), std::string(value));
        if (QuarnHTTPRequest::namesEqual(name, "Content-Length")) {
            contentLength = std::max<std::int64_t>(parseInteger(value, 10).value_or(0), 0);
        } else if (QuarnHTTPRequest::namesEqual(name, "Transfer-Encoding") && lowercasedContains(value, "chunked")) {
            chunked = true;
        }
    }

    const std::size_t bodyStart = terminator + kCRLFCRLF.size();
    if (chunked) {
        std::optional<ChunkedBody> decoded = decodeChunkedBody(buffer, bodyStart);
        if (!decoded) {
            return Incomplete{};
        }
        request.body = std::move(decoded->body);
        complete.consumedBytes = decoded->end;
        return complete;
    }
    const auto length = static_cast<std::uint64_t>(contentLength);
    if (buffer.size() - bodyStart < length) {
        return Incomplete{};
    }
    const auto body = buffer.subspan(bodyStart, static_cast<std::size_t>(length));
    request.body.assign(body.begin(), body.end());
    complete.consumedBytes = bodyStart + static_cast<std::size_t>(length);
    return complete;
}

std::optional<QuarnHTTPWireCodec::IncompleteHeaderDecision>
QuarnHTTPWireCodec::inspectIncompleteHeaders(Span buffer, std::int64_t maxBodyBytes) {
    const std::size_t terminator = find(buffer, kCRLFCRLF);
    if (terminator == std::string_view::npos) {
        return std::nullopt;
    }
    std::string converted;
    const std::string_view head = decodeHead(asText(buffer.first(terminator)), converted);
    const std::vector<std::string_view> lines = splitLines(head);
    if (lines.size() < 2) {
        return std::nullopt;
    }
    bool expectsContinue = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto header = splitHeader(lines[i]);
        if (!header) {
            continue;
        }
        const auto [name, value] = *header;
        if (QuarnHTTPRequest::namesEqual(name, "Content-Length")) {
            if (const auto length = parseInteger(value, 10); length && *length > maxBodyBytes) {
                return IncompleteHeaderDecision::payloadTooLarge;
            }
        } else if (QuarnHTTPRequest::namesEqual(name, "Expect") && lowercasedContains(value, "100-continue")) {
            expectsContinue = true;
        }
    }
    if (expectsContinue) {
        return IncompleteHeaderDecision::expect100Continue;
    }
    return std::nullopt;
}

platform::Bytes QuarnHTTPWireCodec::serializeResponseHeaders(int statusCode, std::string_view reasonPhrase,
                                                             const QuarnHTTPHeaders& headers,
                                                             std::optional<std::size_t> contentLength, bool keepAlive) {
    // Written straight into the bytes that go out, not into a text copied there.
    platform::Bytes head;
    head.reserve(128 + headers.size() * 48);
    const auto append = [&head](std::string_view text) { head.insert(head.end(), text.begin(), text.end()); };
    append("HTTP/1.1 ");
    append(std::to_string(statusCode));
    append(" ");
    append(reasonPhrase);
    append(kCRLF);
    bool hasLength = false;
    bool hasConnection = false;
    for (const auto& [name, value] : headers) {
        append(name);
        append(": ");
        append(value);
        append(kCRLF);
        hasLength = hasLength || QuarnHTTPRequest::namesEqual(name, "Content-Length");
        hasConnection = hasConnection || QuarnHTTPRequest::namesEqual(name, "Connection");
    }
    if (!hasLength && contentLength) {
        append("Content-Length: ");
        append(std::to_string(*contentLength));
        append(kCRLF);
    }
    if (!hasConnection) {
        append(keepAlive ? kKeepAliveLines : kCloseLine);
    }
    append(kServerLine);
    append(kCRLF);
    return head;
}

platform::Bytes QuarnHTTPWireCodec::serializeResponse(int statusCode, std::string_view reasonPhrase,
                                                      const QuarnHTTPHeaders& headers, Span body, bool keepAlive) {
    platform::Bytes message = serializeResponseHeaders(statusCode, reasonPhrase, headers, body.size(), keepAlive);
    message.insert(message.end(), body.begin(), body.end());
    return message;
}

std::string QuarnHTTPWireCodec::mimeType(std::string_view pathExtension) {
    static const std::unordered_map<std::string, std::string> kTypes = {
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"js", "application/javascript; charset=utf-8"},
        {"mjs", "application/javascript; charset=utf-8"},
        {"cjs", "application/javascript; charset=utf-8"},
        {"json", "application/json; charset=utf-8"},
        {"map", "application/json; charset=utf-8"},
        {"webmanifest", "application/manifest+json; charset=utf-8"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"avif", "image/avif"},
        {"ico", "image/x-icon"},
        {"woff2", "font/woff2"},
        {"woff", "font/woff"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"txt", "text/plain; charset=utf-8"},
        {"log", "text/plain; charset=utf-8"},
        {"csv", "text/csv; charset=utf-8"},
        {"xml", "application/xml; charset=utf-8"},
        {"pdf", "application/pdf"},
        {"wasm", "application/wasm"},
        {"mp4", "video/mp4"},
        {"webm", "video/webm"},
        {"mp3", "audio/mpeg"},
        {"wav", "audio/wav"},
        {"ogg", "audio/ogg"},
        {"zip", "application/zip"},
    };
    const auto found = kTypes.find(platform::lowercased(pathExtension));
    return found == kTypes.end() ? "application/octet-stream" : found->second;
}

} // namespace zentoquarn
