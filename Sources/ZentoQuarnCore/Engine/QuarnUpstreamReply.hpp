#pragma once

#include "ZentoQuarnCore/Engine/QuarnChunkedBodyReader.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zentoquarn {

// What the server reads of an upstream's reply while it passes the reply on
// byte for byte: whether the status line is HTTP ("HTTP/" digit "." digit, a
// blank, three digits, then a blank and a reason or the line end), the
// status, and where the reply ends by its framing (the length its
// Content-Length announced, or a chunked body's last chunk and trailers). The
// status line is judged as soon as a byte breaks it, without waiting for
// the rest. Interim replies (1xx heads other than 101, such as 103 Early
// Hints) come before the reply's own: after each, the next status line is
// read as the reply's.
class QuarnUpstreamReply {
public:
    enum class StatusLine { pending, valid, invalid };

    // Longest status line waited for.
    static constexpr std::size_t maxStatusLineBytes = 8'192;

    // `bodyless`: the request was HEAD, so no body follows whatever the head says.
    explicit QuarnUpstreamReply(bool bodyless = false) : bodyless_(bodyless) {}

    // Follows the next bytes of the reply; returns how many of them belong
    // to it. Fewer than given once the reply is whole: what follows its end
    // is no part of it.
    std::size_t observe(std::span<const std::uint8_t> bytes);
    // The upstream ended: a status line still unfinished is not HTTP.
    void finish();

    // The status line of the reply itself: pending again after each interim reply.
    StatusLine statusLine() const { return statusLine_; }
    // A status line, interim or the reply's own, has been read as HTTP.
    bool begun() const { return statusLine_ == StatusLine::valid || interimStatus_ != 0; }
    // The reply's status once its line is valid; until then the last
    // interim status, or 0 when there was none.
    int statusCode() const { return statusLine_ == StatusLine::valid ? statusCode_ : interimStatus_; }
    // Bytes of the interim replies read so far; they always lead the reply.
    std::uint64_t interimBytes() const { return interimBytes_; }
    // Once the upstream has ended: the reply stopped inside its head, before
    // the body its Content-Length announced, before a chunked body's end, or
    // after interim replies without its own.
    bool cutShort() const;
    // A final reply whose head and whole body are in: it has no body, the
    // body its Content-Length announced arrived, or its chunked body ended.
    // One whose head or chunks could not be read and one that ends only when
    // the upstream closes are never known to be whole.
    bool whole() const;

private:
    void observeStatusByte(char c);
    // Reads header lines from `text` until the head ends; returns how many
    // bytes belonged to the head.
    std::size_t observeHead(std::string_view text);
    void holdLinePart(std::string_view part);
    void endHeadLine(std::string_view line);
    // Body bytes after the head; returns how many belong to the reply.
    std::size_t observeBody(std::string_view body);
    std::size_t observeChunks(std::string_view body);
    // An interim, empty or unchanged reply: no body whatever its head says.
    bool hasNoBody() const;
    // The head just read was an interim reply's.
    bool isInterim() const;
    void startNextReply();

    bool bodyless_;
    int interimStatus_ = 0;
    std::uint64_t interimBytes_ = 0;
    std::uint64_t headBytes_ = 0; // of the reply being read, until its head ends
    StatusLine statusLine_ = StatusLine::pending;
    int statusCode_ = 0;
    std::size_t position_ = 0;
    bool sawCR_ = false;

    bool headEnded_ = false;
    bool headUnreadable_ = false; // a header line too long to follow
    std::string line_;            // a header line cut by the end of a read
    std::optional<std::uint64_t> contentLength_;
    // Any transfer coding makes the body's end its own (RFC 9112 section
    // 6.3); only chunked as the last coding tells where it is.
    bool transferEncoded_ = false;
    bool chunked_ = false;
    std::uint64_t bodyBytes_ = 0;
    QuarnChunkedBodyReader chunks_;
};

} // namespace zentoquarn
