#include "ZentoQuarnCore/Engine/QuarnChunkedBodyReader.hpp"

#include "Platform/Bytes.hpp"

#include <algorithm>

namespace zentoquarn {

namespace {

bool isBlank(std::uint8_t byte) { return byte == ' ' || byte == '\t'; }

} // namespace

void QuarnChunkedBodyReader::fail(std::string_view error) {
    state_ = State::invalid;
    error_ = error;
}

void QuarnChunkedBodyReader::endSizeLine() {
    if (chunkSize_ == 0) {
        phase_ = Phase::trailer;
        sawCR_ = false;
        trailerLine_ = 0;
        return;
    }
    if (chunkSize_ > maxDataBytes_ - std::min(maxDataBytes_, dataBytes_)) {
        state_ = State::tooLarge;
        return;
    }
    phase_ = Phase::data;
}

QuarnChunkedBodyReader::Step QuarnChunkedBodyReader::read(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    while (at < bytes.size() && state_ == State::reading) {
        if (phase_ == Phase::data) {
            const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize_, bytes.size() - at));
            chunkSize_ -= taken;
            dataBytes_ += taken;
            if (chunkSize_ == 0) phase_ = Phase::dataCR;
            return {at + taken, bytes.subspan(at, taken)};
        }
        const std::uint8_t byte = bytes[at++];
        switch (phase_) {
        case Phase::sizeStart:
            if (isBlank(byte)) break;
            phase_ = Phase::sizeDigits;
            [[fallthrough]];
        case Phase::sizeDigits:
            if (const int digit = platform::hexDigitValue(static_cast<char>(byte)); digit >= 0) {
                // More than 64 bits of size is no size.
                if (chunkSize_ > (std::numeric_limits<std::uint64_t>::max() >> 4)) {
                    fail(invalidChunkSize);
                    break;
                }
                chunkSize_ = chunkSize_ * 16 + static_cast<std::uint64_t>(digit);
                sawDigit_ = true;
            } else if (!sawDigit_) {
                fail(invalidChunkSize);
            } else if (byte == '\r') {
                phase_ = Phase::sizeLineEnd;
            } else if (byte == ';') {
                phase_ = Phase::extension;
            } else if (isBlank(byte)) {
                phase_ = Phase::afterSize;
            } else {
                fail(invalidChunkSize);
            }
            break;
        case Phase::afterSize:
            // Blanks after a size lead only to an extension.
            if (byte == ';') {
                phase_ = Phase::extension;
            } else if (!isBlank(byte)) {
                fail(invalidChunkSize);
            }
            break;
        case Phase::extension:
            // Passed over up to the line's end; a line feed without its CR
            // ends no line here.
            if (byte == '\n') {
                if (!sawCR_) {
                    fail(invalidChunkSize);
                    break;
                }
                sawCR_ = false;
                endSizeLine();
                break;
            }
            sawCR_ = byte == '\r';
            break;
        case Phase::sizeLineEnd:
            if (byte != '\n') {
                fail(invalidChunkSize);
                break;
            }
            endSizeLine();
            break;
        case Phase::dataCR:
        case Phase::dataLF:
            if (byte != (phase_ == Phase::dataCR ? '\r' : '\n')) {
                fail(missingChunkDataEnd);
                break;
            }
            if (phase_ == Phase::dataLF) {
                phase_ = Phase::sizeStart;
                chunkSize_ = 0;
                sawDigit_ = false;
            } else {
                phase_ = Phase::dataLF;
            }
            break;
        case Phase::trailer:
            // Trailer fields are passed over, not kept; the empty line ends
            // the body. A line ends only at CR LF: a CR or LF alone is a
            // byte of the line.
            if (sawCR_ && byte == '\n') {
                if (trailerLine_ == 0) {
                    state_ = State::ended;
                    break;
                }
                trailerLine_ = 0;
                sawCR_ = false;
                break;
            }
            if (sawCR_) ++trailerLine_;
            sawCR_ = byte == '\r';
            if (!sawCR_) ++trailerLine_;
            break;
        case Phase::data:
            break;
        }
    }
    return {at, {}};
}

} // namespace zentoquarn
