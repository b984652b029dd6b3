#pragma once

#include "ZentoQuarnCore/Engine/QuarnChunkedBodyReader.hpp"
#include "ZentoQuarnCore/Engine/QuarnHTTPRequest.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>

namespace zentoquarn {

// Reads one HTTP/1.1 request from bytes as they arrive. Each byte is looked
// at once: the head is searched for its blank line only where new bytes
// landed, and the body is framed by Content-Length or chunk by chunk, so the
// cost is linear in what the peer sends however it splits it.
//
// Framing is strict (RFC 9112): a request whose length could be read two
// ways (both Content-Length and Transfer-Encoding, two different lengths, a
// length that is not a plain decimal number, a transfer coding other than
// chunked, a chunk size that is not a hexadecimal number, chunk data not
// followed by CR LF), a header name that is not a token (a space before the
// colon, an empty name), a control byte in a line, a version that is not
// "HTTP/" digit "." digit, and a header continued by obsolete line folding
// are invalid, never guessed at; so is a line ended by a bare LF, at once.
class QuarnHTTPRequestParser {
public:
    enum class State {
        head,            // the blank line that ends the head has not arrived
        body,            // the head is complete; body bytes are outstanding
        done,            // a whole request is ready
        invalid,         // the bytes are not a request we can read; see `error()`
        payloadTooLarge, // the declared body exceeds the limit given at construction
    };

    // A head still without its blank line past this many bytes is refused.
    static constexpr std::size_t maxUnterminatedHeadBytes = 65'536;

    explicit QuarnHTTPRequestParser(std::uint64_t maxBodyBytes = std::numeric_limits<std::uint64_t>::max());

    // Takes bytes up to the end of the current request and returns how many
    // it took; bytes after that belong to the next request. Takes nothing
    // once the request is done, invalid or too large.
    std::size_t feed(std::span<const std::uint8_t> bytes);

    State state() const { return state_; }
    bool headComplete() const { return headComplete_; }
    // Whether the complete head asked for "100 Continue" before its body.
    bool expectsContinue() const { return expectsContinue_; }
    // Why the request is invalid.
    const std::string& error() const { return error_; }
    // Invalid because it names an HTTP version other than 1.x (a server
    // answers 505 rather than 400).
    bool versionNotSupported() const { return versionNotSupported_; }
    // Once the head is complete: why its Host fields cannot name a site (none
    // in an HTTP/1.1 request, or more than one), else empty. Framing does
    // not depend on it, so the parser reads on; a server refuses the request.
    const std::string& hostError() const { return hostError_; }
    // Bytes of this request taken so far: head, terminator and body.
    std::size_t consumedBytes() const { return consumed_; }
    // Memory this request holds now: the bytes taken so far and the room
    // already set aside for its body. What a head merely announces is not
    // held until it arrives.
    std::size_t heldBytes() const { return consumed_ + (request_.body.capacity() - request_.body.size()); }
    // Room the parser's own buffers have, filled or not (for the tests: a
    // connection waiting between requests keeps none beyond a short string's).
    std::size_t bufferRoom() const { return head_.capacity() + request_.body.capacity(); }
    // Body bytes a Content-Length announced and that have not come yet (0
    // for a chunked body, whose size is known only as it arrives).
    std::uint64_t remainingBodyBytes() const { return phase_ == Phase::lengthBody ? remaining_ : 0; }

    // The request (its head once complete; its body once done).
    const QuarnHTTPRequest& request() const { return request_; }
    QuarnHTTPRequest takeRequest() { return std::move(request_); }

    // Starts over for the next request, keeping the limit.
    void reset();

private:
    enum class Phase { head, lengthBody, chunked, finished };

    std::size_t feedHead(std::span<const std::uint8_t> bytes);
    void readHead(std::string_view head);
    void fail(std::string message);
    void finish();

    std::uint64_t maxBodyBytes_;
    State state_ = State::head;
    Phase phase_ = Phase::head;
    bool headComplete_ = false;
    bool expectsContinue_ = false;
    bool versionNotSupported_ = false;
    std::string error_;
    std::string hostError_;
    std::size_t consumed_ = 0;
    QuarnHTTPRequest request_;

    std::string head_;          // head bytes until the blank line
    std::size_t lineStart_ = 0; // where the head's last unfinished line begins
    std::uint64_t remaining_ = 0; // body bytes a Content-Length announced still to come
    QuarnChunkedBodyReader chunked_;
};

} // namespace zentoquarn
