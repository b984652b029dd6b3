#pragma once

#include "Platform/Bytes.hpp"
#include "ZentoQuarnCore/Engine/QuarnHTTPRequest.hpp"
#include "ZentoQuarnCore/Engine/QuarnHTTPRequestParser.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace zentoquarn {

// Pure functions between the bytes on a connection and HTTP/1.1 messages.
// The codec never touches a connection: callers keep a growing receive
// buffer, ask whether it holds a complete request, and drop the consumed
// bytes. Requests are read by QuarnHTTPRequestParser, which a caller that
// receives bytes piece by piece can also feed directly.
class QuarnHTTPWireCodec {
public:
    QuarnHTTPWireCodec() = delete;

    struct Complete {
        QuarnHTTPRequest request;
        // Head, terminator and body (for a chunked body, up to and including
        // its last chunk and trailer). Later bytes belong to the next request.
        std::size_t consumedBytes = 0;
        bool operator==(const Complete&) const = default;
    };
    struct Invalid {
        std::string message;
        bool operator==(const Invalid&) const = default;
    };
    struct Incomplete {
        bool operator==(const Incomplete&) const = default;
    };
    using ParseOutcome = std::variant<Complete, Invalid, Incomplete>;

    // What can be decided from a complete head while the body is still arriving.
    enum class IncompleteHeaderDecision { expect100Continue, payloadTooLarge };

    static constexpr std::array<std::uint8_t, 4> headerTerminator{0x0D, 0x0A, 0x0D, 0x0A};
    static constexpr std::array<std::uint8_t, 2> lineTerminator{0x0D, 0x0A};
    // A buffer longer than this without a head terminator is refused.
    static constexpr std::size_t maxUnterminatedHeadBytes = QuarnHTTPRequestParser::maxUnterminatedHeadBytes;

    static ParseOutcome parseRequest(std::span<const std::uint8_t> buffer);

    static std::optional<IncompleteHeaderDecision> inspectIncompleteHeaders(std::span<const std::uint8_t> buffer,
                                                                            std::int64_t maxBodyBytes);

    // The reason phrase is always the caller's; header names and values are
    // written as given.
    static platform::Bytes serializeResponseHeaders(int statusCode, std::string_view reasonPhrase,
                                                    const QuarnHTTPHeaders& headers,
                                                    std::optional<std::size_t> contentLength, bool keepAlive);
    // The same head appended to `out`, for a caller that builds its message in
    // memory it keeps.
    static void appendResponseHeaders(platform::Bytes& out, int statusCode, std::string_view reasonPhrase,
                                      const QuarnHTTPHeaders& headers, std::optional<std::size_t> contentLength,
                                      bool keepAlive);

    static platform::Bytes serializeResponse(int statusCode, std::string_view reasonPhrase,
                                             const QuarnHTTPHeaders& headers, std::span<const std::uint8_t> body,
                                             bool keepAlive);

    // By extension without the dot, in any letter case; application/octet-stream otherwise.
    // The text lives as long as the program.
    static std::string_view mimeType(std::string_view pathExtension);

    // An HTTP-date (RFC 9110 section 5.6.7) as whole seconds since 1970-01-01
    // UTC: the preferred "Sun, 06 Nov 1994 08:49:37 GMT" and the two obsolete
    // forms every recipient still reads, "Sunday, 06-Nov-94 08:49:37 GMT" and
    // "Sun Nov  6 08:49:37 1994". A two-digit year is the latest one not more
    // than 50 years after `currentYear`. Nothing for any other text or a day
    // the calendar does not have.
    static std::optional<std::int64_t> parseHTTPDate(std::string_view text, int currentYear);
};

} // namespace zentoquarn
