#include "ZentoQuarnCore/Engine/QuarnHTTPRequestFraming.hpp"

#include "Platform/Unicode.hpp"

#include <charconv>
#include <string>
#include <string_view>

namespace zentoquarn {

namespace {

constexpr std::string_view kCRLF = "\r\n";
constexpr std::string_view kBlankLine = "\r\n\r\n";

std::string_view asText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string_view trimmedSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Digits only: anything else is left for the codec to judge.
bool parseDigits(std::string_view text, int base, std::uint64_t& value) {
    if (text.empty() || text.size() > 15) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

bool QuarnHTTPRequestFraming::findHeadEnd(std::span<const std::uint8_t> buffer) {
    const std::string_view text = asText(buffer);
    const std::size_t found = text.find(kBlankLine, headScanFrom_);
    if (found == std::string_view::npos) {
        headScanFrom_ = text.size() >= 3 ? text.size() - 3 : 0;
        return false;
    }
    headEnd_ = found + kBlankLine.size();
    return true;
}

void QuarnHTTPRequestFraming::readFraming(std::span<const std::uint8_t> buffer) {
    const std::string_view head = asText(buffer.first(headEnd_));
    bool chunked = false;
    bool sawLength = false;
    std::uint64_t length = 0;
    std::size_t cursor = head.find(kCRLF); // skip the request line
    while (cursor != std::string_view::npos && cursor + 2 < head.size()) {
        const std::size_t lineStart = cursor + 2;
        const std::size_t lineEnd = head.find(kCRLF, lineStart);
        const std::string_view line = head.substr(lineStart, lineEnd - lineStart);
        cursor = lineEnd;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = trimmedSpaces(line.substr(0, colon));
        if (!platform::isASCII(name)) {
            body_ = Body::alwaysParse; // case folding beyond ASCII is the codec's business
            return;
        }
        if (platform::equalsIgnoringASCIICase(name, "transfer-encoding")) {
            const std::string_view value = line.substr(colon + 1);
            if (!platform::isASCII(value)) {
                body_ = Body::alwaysParse;
                return;
            }
            chunked = chunked || platform::asciiLowercased(value).find("chunked") != std::string::npos;
        } else if (platform::equalsIgnoringASCIICase(name, "content-length")) {
            if (!parseDigits(trimmedSpaces(line.substr(colon + 1)), 10, length)) {
                body_ = Body::alwaysParse;
                return;
            }
            sawLength = true;
        }
    }
    if (chunked) {
        body_ = Body::chunked;
        chunkCursor_ = headEnd_;
    } else {
        body_ = Body::length;
        needed_ = headEnd_ + (sawLength ? static_cast<std::size_t>(length) : 0);
    }
}

// Walks over every chunk whose size line and data are complete. True when the
// codec should look again: at the last chunk, or at a line this cannot read.
bool QuarnHTTPRequestFraming::advanceChunks(std::span<const std::uint8_t> buffer) {
    const std::string_view text = asText(buffer);
    for (;;) {
        if (chunkCursor_ >= text.size()) return false;
        const std::size_t lineEnd = text.find(kCRLF, chunkCursor_);
        if (lineEnd == std::string_view::npos) return false;
        std::string_view sizeText = text.substr(chunkCursor_, lineEnd - chunkCursor_);
        sizeText = trimmedSpaces(sizeText.substr(0, sizeText.find(';')));
        std::uint64_t size = 0;
        if (!parseDigits(sizeText, 16, size) || size == 0) {
            body_ = Body::alwaysParse;
            return true;
        }
        const std::size_t next = lineEnd + kCRLF.size() + static_cast<std::size_t>(size) + kCRLF.size();
        if (next > text.size()) return false;
        chunkCursor_ = next;
    }
}

bool QuarnHTTPRequestFraming::worthParsing(std::span<const std::uint8_t> buffer) {
    if (headEnd_ == 0) {
        // An unfinished head is bounded by the codec's head limit, so parsing
        // it again is cheap, and the codec may refuse it before it ends.
        if (findHeadEnd(buffer)) readFraming(buffer);
        return true;
    }
    switch (body_) {
    case Body::unknown:
    case Body::alwaysParse:
        return true;
    case Body::length:
        return buffer.size() >= needed_;
    case Body::chunked:
        return advanceChunks(buffer);
    }
    return true;
}

} // namespace zentoquarn
