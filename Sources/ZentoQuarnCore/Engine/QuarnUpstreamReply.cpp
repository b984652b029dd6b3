#include "ZentoQuarnCore/Engine/QuarnUpstreamReply.hpp"

#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoQuarnCore/Engine/QuarnHTTPRequest.hpp"

#include <algorithm>
#include <utility>

namespace zentoquarn {

namespace {

constexpr std::string_view kVersionPrefix = "HTTP/";
// Header lines longer than this are passed on without being read.
constexpr std::size_t kMaxHeadLineBytes = 65'536;
// Room for the field a rewritten head adds, its line end included.
constexpr std::size_t kClosingFieldBytes = 20;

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
    headRead_ = 0;
    lineStart_ = 0;
    finalLines_.clear();
    statusLineBytes_ = 0;
    emptyLineOffset_ = 0;
    connectionOptions_.clear();
    saysClose_ = false;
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
        headRead_ = position_;
        statusLineBytes_ = static_cast<std::uint32_t>(position_);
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
        if (line_.empty()) lineStart_ = headRead_;
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            holdLinePart(text.substr(at));
            headRead_ += text.size() - at;
            return text.size();
        }
        const std::string_view part = text.substr(at, end - at);
        headRead_ += end + 1 - at;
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
        const std::uint64_t offset = std::min<std::uint64_t>(lineStart_, maxRewrittenHeadBytes);
        emptyLineOffset_ = static_cast<std::uint32_t>(offset);
        return;
    }
    if (!isInterim() && headRead_ <= maxRewrittenHeadBytes) noteFinalHeadLine(line);
    if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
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

void QuarnUpstreamReply::noteFinalHeadLine(std::string_view line) {
    const auto offset = static_cast<std::uint32_t>(lineStart_);
    const auto length = static_cast<std::uint32_t>(headRead_ - lineStart_);
    // A folded line (obsolete, RFC 9112 section 5.2) goes with its field.
    if ((line.front() == ' ' || line.front() == '\t') && !finalLines_.empty()) {
        finalLines_.push_back({offset, length, finalLines_.back().name});
        return;
    }
    const std::size_t colon = line.find(':');
    std::string name = platform::asciiLowercased(line.substr(0, colon == std::string_view::npos ? 0 : colon));
    if (name == "connection") {
        std::string_view rest = line.substr(colon + 1);
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            const std::string_view option = platform::trimmedBlanks(rest.substr(0, comma));
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            if (option.empty()) continue;
            connectionOptions_.push_back(platform::asciiLowercased(option));
            if (connectionOptions_.back() == "close") saysClose_ = true;
        }
    }
    finalLines_.push_back({offset, length, std::move(name)});
}

void QuarnUpstreamReply::appendClosingHead(std::span<const std::uint8_t> head, platform::Bytes& out) const {
    const auto append = [&](std::size_t offset, std::size_t length) {
        out.insert(out.end(), head.begin() + static_cast<std::ptrdiff_t>(offset),
                   head.begin() + static_cast<std::ptrdiff_t>(offset + length));
    };
    if (saysClose_ || !finalHeadRead() || head.size() != headRead_ || headRead_ > maxRewrittenHeadBytes) {
        append(0, head.size());
        return;
    }
    // The framing stays whatever the options name: the client must find the
    // reply's end where this reader found it.
    const auto dropped = [&](const std::string& name) {
        if (name == "content-length" || name == "transfer-encoding") return false;
        return name == "connection" || name == "keep-alive" || name == "proxy-connection" ||
               std::ranges::find(connectionOptions_, name) != connectionOptions_.end();
    };
    append(0, statusLineBytes_);
    for (const HeadLine& line : finalLines_) {
        if (!dropped(line.name)) append(line.offset, line.length);
    }
    constexpr std::string_view kClosing = "Connection: close";
    out.insert(out.end(), kClosing.begin(), kClosing.end());
    // The empty line's own end, LF or CR LF, ends the new line too; then the
    // empty line itself.
    const std::size_t emptyLineBytes = head.size() - emptyLineOffset_;
    append(emptyLineOffset_, emptyLineBytes);
    append(emptyLineOffset_, emptyLineBytes);
}

platform::Bytes QuarnClosingReplyCopy::pass(platform::Bytes bytes, const QuarnUpstreamReply& reply) {
    const std::uint64_t at = next_;
    next_ += bytes.size();
    if (done_) return bytes;
    if (held_.empty()) {
        heldAt_ = at;
        held_ = std::move(bytes);
    } else {
        held_.insert(held_.end(), bytes.begin(), bytes.end());
    }
    // Held bytes begin at or before the final head: those before it are
    // whole interim heads.
    const auto interim = static_cast<std::ptrdiff_t>(reply.finalHeadStart() - heldAt_);
    platform::Bytes out;
    if (reply.finalHeadRead()) {
        const auto head = static_cast<std::ptrdiff_t>(reply.finalHeadBytes());
        out.reserve(held_.size() + kClosingFieldBytes);
        out.assign(held_.begin(), held_.begin() + interim);
        reply.appendClosingHead(std::span<const std::uint8_t>(held_).subspan(interim, head), out);
        out.insert(out.end(), held_.begin() + interim + head, held_.end());
        held_.clear();
        done_ = true;
        return out;
    }
    out.assign(held_.begin(), held_.begin() + interim);
    held_.erase(held_.begin(), held_.begin() + interim);
    heldAt_ = reply.finalHeadStart();
    // A head past any sensible size is passed on as it is.
    if (held_.size() > QuarnUpstreamReply::maxRewrittenHeadBytes) {
        out.insert(out.end(), held_.begin(), held_.end());
        held_.clear();
        done_ = true;
    }
    return out;
}

platform::Bytes QuarnClosingReplyCopy::finish() {
    done_ = true;
    return std::exchange(held_, {});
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
