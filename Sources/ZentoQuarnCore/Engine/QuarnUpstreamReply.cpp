#include "ZentoQuarnCore/Engine/QuarnUpstreamReply.hpp"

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
    // Where the reply being read began within these bytes: its head's bytes
    // count as interim once its status says so.
    std::size_t replyStart = 0;
    for (;;) {
        while (statusLine_ == StatusLine::pending && at < text.size()) {
            observeStatusByte(text[at++]);
            if (statusLine_ == StatusLine::invalid) return text.size();
        }
        if (statusLine_ == StatusLine::pending) {
            headBytes_ += at - replyStart;
            return at;
        }
        if (!headEnded_) {
            at += observeHead(text.substr(at));
            if (!headEnded_) {
                headBytes_ += text.size() - replyStart;
                return text.size();
            }
        }
        if (!isInterim()) return at + observeBody(text.substr(at));
        headBytes_ += at - replyStart;
        startNextReply();
        replyStart = at;
    }
}

bool QuarnUpstreamReply::isInterim() const { return statusCode_ >= 100 && statusCode_ < 200 && statusCode_ != 101; }

void QuarnUpstreamReply::startNextReply() {
    // An interim reply is only a head; the reply's own status line follows it.
    interimStatus_ = statusCode_;
    interimBytes_ += headBytes_;
    headBytes_ = 0;
    statusLine_ = StatusLine::pending;
    statusCode_ = 0;
    position_ = 0;
    sawCR_ = false;
    headEnded_ = false;
    headUnreadable_ = false;
    line_.clear();
    contentLength_.reset();
    transferEncoded_ = false;
    chunked_ = false;
}

bool QuarnUpstreamReply::hasNoBody() const {
    return bodyless_ || statusCode_ < 200 || statusCode_ == 204 || statusCode_ == 304;
}

std::size_t QuarnUpstreamReply::observeBody(std::string_view body) {
    // After a switch of protocols (101) what follows is no HTTP any more:
    // everything is passed on until the end.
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
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
    std::size_t at = 0;
    while (at < bytes.size() && chunks_.state() == QuarnChunkedBodyReader::State::reading) {
        at += chunks_.read(bytes.subspan(at)).taken;
    }
    // Framing that cannot be read is passed on as it comes, never taken for whole.
    return chunks_.state() == QuarnChunkedBodyReader::State::ended ? at : body.size();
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
    // Interim replies promise a final one.
    if (statusLine_ != StatusLine::valid) return interimStatus_ != 0;
    if (!headEnded_) return true;
    if (hasNoBody() || headUnreadable_) return false;
    if (chunked_) return chunks_.state() == QuarnChunkedBodyReader::State::reading;
    if (transferEncoded_ || !contentLength_) return false;
    return bodyBytes_ < *contentLength_;
}

bool QuarnUpstreamReply::whole() const {
    if (statusLine_ != StatusLine::valid || !headEnded_ || statusCode_ < 200 || headUnreadable_) return false;
    if (hasNoBody()) return true;
    if (chunked_) return chunks_.state() == QuarnChunkedBodyReader::State::ended;
    return !transferEncoded_ && contentLength_ && bodyBytes_ >= *contentLength_;
}

} // namespace zentoquarn
