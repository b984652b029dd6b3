#include "ZentoQuarnCore/Engine/QuarnHTTPWireCodec.hpp"

#include "Platform/Unicode.hpp"
#include "ZentoQuarnCore/Engine/QuarnHTTPRequestParser.hpp"

#include <algorithm>
#include <unordered_map>

namespace zentoquarn {

namespace {

using Span = std::span<const std::uint8_t>;

constexpr std::string_view kServerLine = "Server: ZentoQuarn/1.0\r\n";
constexpr std::string_view kKeepAliveLines = "Connection: keep-alive\r\nKeep-Alive: timeout=15, max=100\r\n";
constexpr std::string_view kCloseLine = "Connection: close\r\n";

constexpr std::string_view kWireCRLF = "\r\n";

} // namespace

QuarnHTTPWireCodec::ParseOutcome QuarnHTTPWireCodec::parseRequest(Span buffer) {
    QuarnHTTPRequestParser parser;
    const std::size_t taken = parser.feed(buffer);
    switch (parser.state()) {
    case QuarnHTTPRequestParser::State::done:
        return Complete{parser.takeRequest(), taken};
    case QuarnHTTPRequestParser::State::invalid:
        return Invalid{parser.error()};
    case QuarnHTTPRequestParser::State::head:
    case QuarnHTTPRequestParser::State::body:
    case QuarnHTTPRequestParser::State::payloadTooLarge: // no limit is set here
        break;
    }
    return Incomplete{};
}

std::optional<QuarnHTTPWireCodec::IncompleteHeaderDecision>
QuarnHTTPWireCodec::inspectIncompleteHeaders(Span buffer, std::int64_t maxBodyBytes) {
    QuarnHTTPRequestParser parser(static_cast<std::uint64_t>(std::max<std::int64_t>(maxBodyBytes, 0)));
    parser.feed(buffer);
    if (parser.state() == QuarnHTTPRequestParser::State::payloadTooLarge) {
        return IncompleteHeaderDecision::payloadTooLarge;
    }
    if (parser.headComplete() && parser.state() != QuarnHTTPRequestParser::State::invalid &&
        parser.expectsContinue()) {
        return IncompleteHeaderDecision::expect100Continue;
    }
    return std::nullopt;
}

platform::Bytes QuarnHTTPWireCodec::serializeResponseHeaders(int statusCode, std::string_view reasonPhrase,
                                                             const QuarnHTTPHeaders& headers,
                                                             std::optional<std::size_t> contentLength, bool keepAlive) {
    platform::Bytes head;
    appendResponseHeaders(head, statusCode, reasonPhrase, headers, contentLength, keepAlive);
    return head;
}

void QuarnHTTPWireCodec::appendResponseHeaders(platform::Bytes& head, int statusCode, std::string_view reasonPhrase,
                                               const QuarnHTTPHeaders& headers,
                                               std::optional<std::size_t> contentLength, bool keepAlive) {
    // Written straight into the bytes that go out, not into a text copied there.
    head.reserve(head.size() + 128 + headers.size() * 48);
    // From bytes of the buffer's own type, so each piece is one block copy.
    const auto append = [&head](std::string_view text) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        head.insert(head.end(), bytes, bytes + text.size());
    };
    append("HTTP/1.1 ");
    append(std::to_string(statusCode));
    append(" ");
    append(reasonPhrase);
    append(kWireCRLF);
    bool hasLength = false;
    bool hasConnection = false;
    for (const auto& [name, value] : headers) {
        append(name);
        append(": ");
        append(value);
        append(kWireCRLF);
        hasLength = hasLength || QuarnHTTPRequest::namesEqual(name, "Content-Length");
        hasConnection = hasConnection || QuarnHTTPRequest::namesEqual(name, "Connection");
    }
    if (!hasLength && contentLength) {
        append("Content-Length: ");
        append(std::to_string(*contentLength));
        append(kWireCRLF);
    }
    if (!hasConnection) {
        append(keepAlive ? kKeepAliveLines : kCloseLine);
    }
    append(kServerLine);
    append(kWireCRLF);
}

platform::Bytes QuarnHTTPWireCodec::serializeResponse(int statusCode, std::string_view reasonPhrase,
                                                      const QuarnHTTPHeaders& headers, Span body, bool keepAlive) {
    platform::Bytes message = serializeResponseHeaders(statusCode, reasonPhrase, headers, body.size(), keepAlive);
    message.insert(message.end(), body.begin(), body.end());
    return message;
}

std::string_view QuarnHTTPWireCodec::mimeType(std::string_view pathExtension) {
    static const std::unordered_map<std::string_view, std::string_view> kTypes = {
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
    return found == kTypes.end() ? std::string_view("application/octet-stream") : found->second;
}

} // namespace zentoquarn
