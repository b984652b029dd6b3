#pragma once

#include "ZentoQuarnCore/Engine/QuarnChunkedBodyReader.hpp"

#include "Platform/Bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
//
// It is also the one reader of the final head for whoever passes the reply
// on: it says where that head lies among the reply's bytes and writes it as
// a client whose connection ends after the reply must get it. Head lines may
// end in a bare LF, as the status line may.
class QuarnUpstreamReply {
public:
    enum class StatusLine { pending, valid, invalid };

    // Longest status line waited for.
    static constexpr std::size_t maxStatusLineBytes = 8'192;
    // Longest final head rewritten; a longer one passes on as it came.
    static constexpr std::size_t maxRewrittenHeadBytes = 65'536;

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
    // Where the final reply's head begins among the reply's bytes: after
    // the interim replies, which always lead.
    std::uint64_t finalHeadStart() const { return interimBytes_; }
    // The final reply's head has been read to its empty line.
    bool finalHeadRead() const { return statusLine_ == StatusLine::valid && headEnded_; }
    // Its size, status line and empty line included, once it has been read.
    std::uint64_t finalHeadBytes() const { return headRead_; }
    // Appends the final head (`head`: the finalHeadBytes() bytes from
    // finalHeadStart(), as the upstream sent them) as a client whose
    // connection ends after the reply gets it (RFC 9112 section 9.6): the
    // head's own connection fields (Connection, the fields it names,
    // Keep-Alive, Proxy-Connection) give way to "Connection: close", written
    // with the line end of the head's empty line. A head that already says
    // "close", or one too long to be rewritten, is appended as it came.
    void appendClosingHead(std::span<const std::uint8_t> head, platform::Bytes& out) const;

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
    // `line`: without its LF; it began `lineStart_` bytes into the head.
    void endHeadLine(std::string_view line);
    void noteFinalHeadLine(std::string_view line);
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
    // Bytes of the head read so far, status line included, and where the
    // line being read began.
    std::uint64_t headRead_ = 0;
    std::uint64_t lineStart_ = 0;

    // The final head's field lines as they lie in it, with each field's
    // lower-cased name (a folded continuation line takes its field's),
    // while the head is short enough to be rewritten.
    struct HeadLine {
        std::uint32_t offset;
        std::uint32_t length; // its line end included
        std::string name;
    };
    std::vector<HeadLine> finalLines_;
    std::uint32_t statusLineBytes_ = 0;
    std::uint32_t emptyLineOffset_ = 0;
    // The lower-cased options of its Connection fields.
    std::vector<std::string> connectionOptions_;
    bool saysClose_ = false;
    std::optional<std::uint64_t> contentLength_;
    // Any transfer coding makes the body's end its own (RFC 9112 section
    // 6.3); only chunked as the last coding tells where it is.
    bool transferEncoded_ = false;
    bool chunked_ = false;
    std::uint64_t bodyBytes_ = 0;
    QuarnChunkedBodyReader chunks_;
};

// An upstream's reply as a client whose connection ends after it gets it
// (RFC 9112 section 9.6): the client's connection ends after every forwarded
// reply, and a client that took it for open would lose the next request it
// sends on it. The reply's reader says where the final head lies and writes
// it; this only holds that head's bytes until the reader has read it to its
// end. Interim heads and the body pass as they come.
class QuarnClosingReplyCopy {
public:
    // `at`: where among the reply's bytes the first ones given lie (after
    // interim replies left out for the client).
    explicit QuarnClosingReplyCopy(std::uint64_t at) : next_(at) {}

    // `bytes`: the reply's next bytes, which `reply` has followed. Returns
    // what to pass on now.
    platform::Bytes pass(platform::Bytes bytes, const QuarnUpstreamReply& reply);
    // Whatever is still held (the part of a final head the upstream never
    // finished), as it came.
    platform::Bytes finish();

private:
    platform::Bytes held_;
    std::uint64_t heldAt_ = 0; // where `held_` begins among the reply's bytes
    std::uint64_t next_;
    bool done_ = false;
};

} // namespace zentoquarn
