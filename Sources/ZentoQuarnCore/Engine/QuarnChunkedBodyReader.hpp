#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

namespace zentoquarn {

// Reads the framing of a chunked body (RFC 9112 section 7.1) as its bytes
// arrive, in whatever pieces, and hands back the chunk data that lies among
// them. The one reader of chunked framing, for requests and for upstream
// replies alike, so that both directions agree on where a body ends.
//
// Framing is strict: a size is hexadecimal digits after optional blanks, at
// most 64 bits, followed by nothing or by blanks and a ";" extension (which
// is passed over); a size line and a trailer line end at CR LF; chunk data is
// followed by exactly CR LF. Anything else is invalid, never guessed at: a
// peer that framed it another way would see another body. Nothing of a line
// is stored, so no line can make the reader hold memory.
class QuarnChunkedBodyReader {
public:
    enum class State {
        reading,  // more framing or data is to come
        ended,    // the last chunk and the trailer section are in
        invalid,  // the framing broke a rule; see `error()`
        tooLarge, // a chunk would take the data past the limit given at construction
    };

    // What one call took from the front of the bytes it was given.
    struct Step {
        std::size_t taken = 0;               // bytes of the body, framing and data
        std::span<const std::uint8_t> data;  // the chunk data among them (a part of the input)
    };

    static constexpr std::string_view invalidChunkSize = "Invalid chunk size";
    static constexpr std::string_view missingChunkDataEnd = "Chunk data not followed by CRLF";

    explicit QuarnChunkedBodyReader(std::uint64_t maxDataBytes = std::numeric_limits<std::uint64_t>::max())
        : maxDataBytes_(maxDataBytes) {}

    // Takes bytes from the front of `bytes`: framing up to the next run of
    // chunk data and that run, stopping at the body's end or at a fault.
    // What follows the body's end is not taken. Call again with the rest.
    Step read(std::span<const std::uint8_t> bytes);

    State state() const { return state_; }
    // Why the framing is invalid, else empty.
    std::string_view error() const { return error_; }
    // Chunk data taken so far.
    std::uint64_t dataBytes() const { return dataBytes_; }

    void reset() { *this = QuarnChunkedBodyReader(maxDataBytes_); }

private:
    enum class Phase { sizeStart, sizeDigits, afterSize, extension, sizeLineEnd, data, dataCR, dataLF, trailer };

    void fail(std::string_view error);
    // A size line has ended: data follows, or the trailer for the last chunk.
    void endSizeLine();

    std::uint64_t maxDataBytes_;
    State state_ = State::reading;
    Phase phase_ = Phase::sizeStart;
    std::string_view error_;
    std::uint64_t chunkSize_ = 0; // the size being read, then the data still to come
    std::uint64_t dataBytes_ = 0;
    bool sawDigit_ = false;       // the size line has its first digit
    bool sawCR_ = false;          // in an extension or a trailer line: the last byte was CR
    std::uint64_t trailerLine_ = 0; // bytes of the trailer line in progress
};

} // namespace zentoquarn
