#include "ZentoQuarnCore/Engine/QuarnUpstreamReply.hpp"

#include "Platform/Bytes.hpp"
#include "Platform/Text.hpp"
#include "ZentoQuarnCore/Engine/QuarnHTTPRequest.hpp"

#include <algorithm>

namespace zentoquarn {

namespace {

constexpr std::string_view kVersionPrefix = "HTTP/";
// Header lines longer than this are passed on without being read.
constexpr std::size_t kMaxHeadLineBytes = 65'536;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::size_t QuarnUpstreamReply::observe(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::size_t at = 0;
    while (statusLine_ == StatusLine::pending && at < text.size()) {
        observeStatusByte(text[at++]);
        if (statusLine_ == StatusLine::invalid) return text.size();
    }
    if (at == text.size()) return at;
    if (!headEnded_) at += observeHead(text.substr(at));
    if (!headEnded_) return text.size();
    return at + observeBody(text.substr(at));
}

bool QuarnUpstreamReply::hasNoBody() const {
    return bodyless_ || statusCode_ < 200 || statusCode_ == 204 || statusCode_ == 304;
}

std::size_t QuarnUpstreamReply::observeBody(std::string_view body) {
    // After an interim reply the final one follows, with a head of its own
    // that is not followed here: everything is passed on until the end.
    if (statusCode_ < 200 || headUnreadable_) {
        bodyBytes_ += body.size();
        return body.size();
    }
    if (hasNoBody()) return 0;
    if (chunked_) return observeChunks(body);
    if (transferEncoded_ || !contentLength_) {
        bodyBytes_ += body.size();
        return body.size();
    }
    const std::uint64_t left = *contentLength_ - std::min(bodyBytes_, *contentLength_);
    const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(left, body.size()));
    bodyBytes_ += taken;
    return taken;
}

std::size_t QuarnUpstreamReply::observeChunks(std::string_view body) {
    // Sizes past this are no chunk any server sends; the body is then passed
    // on as it comes, never taken for whole.
    constexpr std::uint64_t kLargestChunk = std::uint64_t{1} << 56;
    std::size_t at = 0;
    while (at < body.size()) {
        if (chunkPhase_ == ChunkPhase::ended) return at;
        if (chunkPhase_ == ChunkPhase::unreadable) return body.size();
        if (chunkPhase_ == ChunkPhase::data) {
            const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(chunkLeft_, body.size() - at));
            at += taken;
            chunkLeft_ -= taken;
            if (chunkLeft_ == 0) chunkPhase_ = ChunkPhase::dataEnd;
            continue;
        }
        const char c = body[at++];
        switch (chunkPhase_) {
        case ChunkPhase::size:
            if (const int digit = platform::hexDigitValue(c); digit >= 0) {
                if (chunkLeft_ >= kLargestChunk) {
                    chunkPhase_ = ChunkPhase::unreadable;
                    break;
                }
                chunkLeft_ = chunkLeft_ * 16 + static_cast<std::uint64_t>(digit);
                sawSizeDigit_ = true;
                break;
            }
            if (c == '\r') break;
            if (sawSizeDigit_ && (c == ';' || c == ' ' || c == '\t')) {
                chunkPhase_ = ChunkPhase::extension;
                break;
            }
            [[fallthrough]];
        case ChunkPhase::extension:
            if (c != '\n') {
                if (chunkPhase_ == ChunkPhase::size) chunkPhase_ = ChunkPhase::unreadable;
                break;
            }
            if (!sawSizeDigit_) {
                chunkPhase_ = ChunkPhase::unreadable;
                break;
            }
            sawSizeDigit_ = false;
            chunkPhase_ = chunkLeft_ == 0 ? ChunkPhase::trailer : ChunkPhase::data;
            trailerLineEmpty_ = true;
            break;
        case ChunkPhase::dataEnd:
            if (c == '\n') {
                chunkPhase_ = ChunkPhase::size;
            } else if (c != '\r') {
                chunkPhase_ = ChunkPhase::unreadable;
            }
            break;
        case ChunkPhase::trailer:
            if (c == '\n') {
                if (trailerLineEmpty_) chunkPhase_ = ChunkPhase::ended;
                trailerLineEmpty_ = true;
            } else if (c != '\r') {
                trailerLineEmpty_ = false;
            }
            break;
        case ChunkPhase::data:
        case ChunkPhase::ended:
        case ChunkPhase::unreadable:
            break;
        }
    }
    return at;
}

void QuarnUpstreamReply::finish() {
    if (statusLine_ == StatusLine::pending) statusLine_ = StatusLine::invalid;
}

void QuarnUpstreamReply::observeStatusByte(char c) {
    const std::size_t at = position_++;
    bool fits = true;
    if (sawCR_) {
        fits = c == '\n';
    } else if (at < kVersionPrefix.size()) {
        fits = c == kVersionPrefix[at];
    } else if (at == 5 || at == 7 || (at >= 9 && at <= 11)) {
        fits = isDigit(c) && (at != 9 || (c >= '1' && c <= '5'));
        if (fits && at >= 9) statusCode_ = statusCode_ * 10 + (c - '0');
    } else if (at == 6) {
        fits = c == '.';
    } else if (at == 8) {
        fits = c == ' ';
    } else if (at == 12) {
        fits = c == ' ' || c == '\r' || c == '\n';
    } else {
        // The reason phrase: text up to the line end, no other control bytes.
        fits = c == '\t' || c == '\r' || c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    }
    if (fits && c == '\r') {
        sawCR_ = true;
        return;
    }
    if (fits && c == '\n') {
        statusLine_ = StatusLine::valid;
        return;
    }
    if (!fits || position_ > maxStatusLineBytes) {
        statusLine_ = StatusLine::invalid;
        statusCode_ = 0;
    }
}

std::size_t QuarnUpstreamReply::observeHead(std::string_view text) {
    std::size_t at = 0;
    while (!headEnded_ && at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            holdLinePart(text.substr(at));
            return text.size();
        }
        const std::string_view part = text.substr(at, end - at);
        at = end + 1;
        // A line that arrived whole is read where it lies; only one cut by
        // the end of a read is gathered first.
        if (line_.empty()) {
            if (part.size() > kMaxHeadLineBytes) headUnreadable_ = true;
            endHeadLine(part.substr(0, kMaxHeadLineBytes));
        } else {
            holdLinePart(part);
            endHeadLine(line_);
            line_.clear();
        }
    }
    return at;
}

void QuarnUpstreamReply::holdLinePart(std::string_view part) {
    const std::size_t room = kMaxHeadLineBytes - line_.size();
    if (part.size() > room) headUnreadable_ = true;
    line_.append(part.substr(0, room));
}

void QuarnUpstreamReply::endHeadLine(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) {
        headEnded_ = true;
    } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
        const std::string_view name = line.substr(0, colon);
        if (QuarnHTTPRequest::namesEqual(name, "Content-Length")) {
            const std::string_view value = platform::trimmedBlanks(line.substr(colon + 1));
            const std::optional<std::uint64_t> length = platform::parseDecimalSaturating(value);
            // Two different lengths say nothing certain.
            if (!length || (contentLength_ && *contentLength_ != *length)) headUnreadable_ = true;
            contentLength_ = length;
        } else if (QuarnHTTPRequest::namesEqual(name, "Transfer-Encoding")) {
            // Only the last coding of the last field frames the body.
            const std::string_view codings = line.substr(colon + 1);
            const std::string_view last = platform::trimmedBlanks(codings.substr(codings.rfind(',') + 1));
            transferEncoded_ = true;
            chunked_ = platform::equalsIgnoringASCIICase(last, "chunked");
        }
    }
}

bool QuarnUpstreamReply::cutShort() const {
    if (statusLine_ != StatusLine::valid) return false;
    if (!headEnded_) return true;
    if (hasNoBody() || headUnreadable_) return false;
    if (chunked_) return chunkPhase_ != ChunkPhase::ended && chunkPhase_ != ChunkPhase::unreadable;
    if (transferEncoded_ || !contentLength_) return false;
    return bodyBytes_ < *contentLength_;
}

bool QuarnUpstreamReply::whole() const {
    // After an interim reply the final one is still to come.
    if (statusLine_ != StatusLine::valid || !headEnded_ || statusCode_ < 200 || headUnreadable_) return false;
    if (hasNoBody()) return true;
    if (chunked_) return chunkPhase_ == ChunkPhase::ended;
    return !transferEncoded_ && contentLength_ && bodyBytes_ >= *contentLength_;
}

} // namespace zentoquarn
