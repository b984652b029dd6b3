#include "ZentoKit/Cloud/ZentoAIStreamLineReader.hpp"

#include "Platform/HTTPClient.hpp"
#include "Platform/Unicode.hpp"

namespace zentokit {

namespace {

[[noreturn]] void failLineTooLong(std::size_t limit) {
    throw platform::HTTPClientError(platform::HTTPClientError::Kind::bodyTooLarge,
                                    "A line of the reply is longer than " + std::to_string(limit) + " bytes");
}

} // namespace

void ZentoAIStreamLineReader::append(std::string_view bytes) {
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<std::string> ZentoAIStreamLineReader::nextLine() {
    const std::size_t end = buffer_.find('\n', start_ + scanned_);
    if (end == std::string::npos) {
        scanned_ = buffer_.size() - start_;
        if (scanned_ > maxLineBytes_) {
            failLineTooLong(maxLineBytes_);
        }
        return std::nullopt;
    }
    if (end - start_ > maxLineBytes_) {
        failLineTooLong(maxLineBytes_);
    }
    return takeLine(end, end + 1);
}

std::optional<std::string> ZentoAIStreamLineReader::finish() {
    if (start_ >= buffer_.size()) {
        return std::nullopt;
    }
    if (buffer_.size() - start_ > maxLineBytes_) {
        failLineTooLong(maxLineBytes_);
    }
    return takeLine(buffer_.size(), buffer_.size());
}

std::string ZentoAIStreamLineReader::takeLine(std::size_t end, std::size_t next) {
    std::string_view line(buffer_.data() + start_, end - start_);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    std::string text = platform::isValidUTF8(line) ? std::string(line) : platform::encodeUTF8(platform::decodeUTF8(line));
    start_ = next;
    scanned_ = 0;
    return text;
}

} // namespace zentokit
