#include "ZentoQuarnCore/Engine/QuarnUpstreamReply.hpp"

#include "Platform/Text.hpp"
#include "ZentoQuarnCore/Engine/QuarnHTTPRequest.hpp"

namespace zentoquarn {

namespace {

constexpr std::string_view kVersionPrefix = "HTTP/";
// Header lines longer than this are passed on without being read.
constexpr std::size_t kMaxHeadLineBytes = 65'536;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

void QuarnUpstreamReply::observe(std::span<const std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = static_cast<char>(bytes[i]);
        if (statusLine_ == StatusLine::pending) {
            observeStatusByte(c);
            if (statusLine_ == StatusLine::invalid) return;
        } else if (!headEnded_) {
            observeHeadByte(c);
        } else {
            bodyBytes_ += bytes.size() - i;
            return;
        }
    }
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

void QuarnUpstreamReply::observeHeadByte(char c) {
    if (c == '\n') {
        endHeadLine();
        return;
    }
    if (line_.size() < kMaxHeadLineBytes) {
        line_.push_back(c);
    } else {
        headUnreadable_ = true;
    }
}

void QuarnUpstreamReply::endHeadLine() {
    std::string_view line = line_;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) {
        headEnded_ = true;
    } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = platform::trimmedBlanks(line.substr(colon + 1));
        if (QuarnHTTPRequest::namesEqual(name, "Content-Length")) {
            const std::optional<std::uint64_t> length = platform::parseDecimalSaturating(value);
            // Two different lengths say nothing certain.
            if (!length || (contentLength_ && *contentLength_ != *length)) headUnreadable_ = true;
            contentLength_ = length;
        } else if (QuarnHTTPRequest::namesEqual(name, "Transfer-Encoding")) {
            chunked_ = true;
        }
    }
    line_.clear();
}

bool QuarnUpstreamReply::cutShort() const {
    if (statusLine_ != StatusLine::valid) return false;
    if (!headEnded_) return true;
    // Interim, empty and unchanged replies carry no body whatever they announce.
    const bool noBody = bodyless_ || statusCode_ < 200 || statusCode_ == 204 || statusCode_ == 304;
    if (noBody || chunked_ || headUnreadable_ || !contentLength_) return false;
    return bodyBytes_ < *contentLength_;
}

} // namespace zentoquarn
