#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zentoquarn {

// Tells the request loop when parsing its buffer again can change the
// answer. The wire codec is stateless and parses the whole buffer each time;
// called after every read of a 25 MB upload that is quadratic. Once the head
// is complete this tracks how many bytes the body needs at least (by
// Content-Length, or chunk by chunk) so the codec runs only when it can
// succeed. Whatever it cannot read with certainty (odd length values, chunk
// lines it does not understand, trailers) falls back to parsing after every
// read, which keeps the codec's own verdicts.
class QuarnHTTPRequestFraming {
public:
    // Whether parsing `buffer` now may give something other than "incomplete".
    bool worthParsing(std::span<const std::uint8_t> buffer);
    // Whether the head (up to the blank line) is in the buffer.
    bool headComplete() const { return headEnd_ != 0; }
    // Starts over for the next request.
    void reset() { *this = QuarnHTTPRequestFraming(); }

private:
    enum class Body { unknown, length, chunked, alwaysParse };

    bool findHeadEnd(std::span<const std::uint8_t> buffer);
    void readFraming(std::span<const std::uint8_t> buffer);
    bool advanceChunks(std::span<const std::uint8_t> buffer);

    std::size_t headScanFrom_ = 0;
    std::size_t headEnd_ = 0; // just past the blank line; 0 while unknown
    Body body_ = Body::unknown;
    std::size_t needed_ = 0;      // bytes the whole request needs at least
    std::size_t chunkCursor_ = 0; // start of the next chunk-size line
};

} // namespace zentoquarn
