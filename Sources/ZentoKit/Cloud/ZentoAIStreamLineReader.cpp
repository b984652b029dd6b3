/*
 * Turns the raw bytes of a streamed reply into decoded text lines, using one buffer. A caller
 * appends a chunk, calls nextLine until it returns nothing, and calls finish once the body has
 * ended; start_ and scanned_ remember how far earlier calls got. A line over the limit throws,
 * whether or not its end has arrived.
 */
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
    // Drops the lines already handed out. scanned_ counts from start_, so it stays right after the
    // shift.
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<std::string> ZentoAIStreamLineReader::nextLine() {
    // After "a\r" was returned as a line, a following chunk "\nb" loses its LF here instead of
    // yielding an empty line.
    if (afterCR_ && start_ < buffer_.size()) {
        afterCR_ = false;
        if (buffer_[start_] == '\n') {
            ++start_;
        }
    }
    const std::size_t end = buffer_.find_first_of("\r\n", start_ + scanned_);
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
    if (buffer_[end] == '\n') {
        return takeLine(end, end + 1);
    }
    // A CR: the LF of a CR LF may be the next byte, or the first of the next chunk.
    if (end + 1 < buffer_.size()) {
        return takeLine(end, buffer_[end + 1] == '\n' ? end + 2 : end + 1);
    }
    std::string line = takeLine(end, end + 1);
    afterCR_ = true;
    return line;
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
    const std::string_view line(buffer_.data() + start_, end - start_);
    std::string text = platform::isValidUTF8(line) ? std::string(line) : platform::encodeUTF8(platform::decodeUTF8(line));
    start_ = next;
    scanned_ = 0;
    return text;
}

} // namespace zentokit
