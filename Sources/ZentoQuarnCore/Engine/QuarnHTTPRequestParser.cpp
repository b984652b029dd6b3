#include "ZentoQuarnCore/Engine/QuarnHTTPRequestParser.hpp"

#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace zentoquarn {

namespace {

constexpr std::string_view kCRLF = "\r\n";
// Room made for a head when its first bytes come; most heads are far smaller.
constexpr std::size_t kFirstHeadRoom = 4096;

constexpr std::string_view kHeadTooLarge = "HTTP headers too large";
constexpr std::string_view kEmptyRequestLine = "Empty request line";
constexpr std::string_view kMalformedRequestLine = "Malformed request line";
constexpr std::string_view kEmptyTargetHost = "Empty host in request target";
constexpr std::string_view kInvalidRequestLineCharacter = "Invalid character in request line";
constexpr std::string_view kInvalidHeaderCharacter = "Invalid character in header field";
constexpr std::string_view kObsoleteLineFolding = "Obsolete line folding";
constexpr std::string_view kInvalidContentLength = "Invalid Content-Length";
constexpr std::string_view kConflictingContentLength = "Conflicting Content-Length";
constexpr std::string_view kUnsupportedTransferEncoding = "Unsupported Transfer-Encoding";
constexpr std::string_view kLengthWithTransferEncoding = "Content-Length with Transfer-Encoding";
constexpr std::string_view kInvalidHeaderName = "Invalid header field name";
constexpr std::string_view kMalformedVersion = "Malformed HTTP version";
constexpr std::string_view kUnsupportedVersion = "Only HTTP/1.0 and HTTP/1.1 are served";
constexpr std::string_view kMissingHost = "Missing Host header";
constexpr std::string_view kDuplicateHost = "More than one Host header";

std::string_view asText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The head as UTF-8 text: the bytes themselves when they are UTF-8 already;
// otherwise read as ISO Latin-1, which accepts every byte, into `storage`.
std::string_view decodeHead(std::string_view head, std::string& storage) {
    if (platform::isASCII(head) || platform::isValidUTF8(head)) {
        return head;
    }
    storage = platform::latin1ToUTF8(head);
    return storage;
}

// What a byte of a head may be: part of an RFC 9110 token (letters, digits
// and a few marks), or a control byte no line may hold. Looked up in a table
// rather than tested case by case, as every byte of every head passes here.
enum : std::uint8_t { kTokenByte = 1, kControlByte = 2 };
constexpr std::array<std::uint8_t, 256> kByteClasses = [] {
    constexpr std::string_view kTokenMarks = "!#$%&'*+-.^_`|~";
    std::array<std::uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (letterOrDigit || kTokenMarks.find(static_cast<char>(c)) != std::string_view::npos) {
            classes[static_cast<std::size_t>(c)] |= kTokenByte;
        }
        if ((c < 0x20 && c != '\t') || c == 0x7F) classes[static_cast<std::size_t>(c)] |= kControlByte;
    }
    return classes;
}();

bool hasClass(char c, std::uint8_t byteClass) {
    return (kByteClasses[static_cast<unsigned char>(c)] & byteClass) != 0;
}

// A line of the head may hold visible characters, blanks and tabs, and bytes
// above ASCII; any other control byte (a bare CR, NUL, DEL...) is refused
// (RFC 9112): passed on, a CR or LF would end the line early at the next hop
// (a PHP worker, a proxied server) and smuggle in a header of the client's
// choosing, and a NUL cuts the line short there.
bool holdsControlByte(std::string_view line) {
    return std::any_of(line.begin(), line.end(), [](char c) { return hasClass(c, kControlByte); });
}

// A header name is a token: no space (not even before the colon), no empty name.
bool isToken(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return hasClass(c, kTokenByte); });
}

// "HTTP/" DIGIT "." DIGIT; the major digit, or nothing when it does not read.
std::optional<char> versionMajor(std::string_view version) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (version.size() != 8 || !version.starts_with("HTTP/") || !digit(version[5]) || version[6] != '.' ||
        !digit(version[7])) {
        return std::nullopt;
    }
    return version[5];
}

// Methods are ASCII words in practice; anything else takes the Unicode path.
std::string upperCased(std::string_view text) {
    if (!platform::isASCII(text)) {
        return platform::uppercased(text);
    }
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

} // namespace

QuarnHTTPRequestParser::QuarnHTTPRequestParser(std::uint64_t maxBodyBytes)
    : maxBodyBytes_(maxBodyBytes), chunked_(maxBodyBytes) {}

void QuarnHTTPRequestParser::reset() {
    state_ = State::head;
    phase_ = Phase::head;
    headComplete_ = false;
    expectsContinue_ = false;
    versionNotSupported_ = false;
    error_.clear();
    hostError_.clear();
    consumed_ = 0;
    request_ = QuarnHTTPRequest();
    // Nothing is kept for the next request: a connection that waits between
    // requests holds no memory the budget does not see. The next head's
    // first read makes its room at once.
    std::string().swap(head_);
    lineStart_ = 0;
    remaining_ = 0;
    chunked_.reset();
}

void QuarnHTTPRequestParser::fail(std::string message) {
    state_ = State::invalid;
    phase_ = Phase::finished;
    error_ = std::move(message);
}

void QuarnHTTPRequestParser::finish() {
    state_ = State::done;
    phase_ = Phase::finished;
}

std::size_t QuarnHTTPRequestParser::feed(std::span<const std::uint8_t> bytes) {
    std::size_t taken = 0;
    while (taken < bytes.size() && phase_ != Phase::finished) {
        const auto rest = bytes.subspan(taken);
        std::size_t step = 0;
        switch (phase_) {
        case Phase::head:
            step = feedHead(rest);
            break;
        case Phase::lengthBody: {
            step = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, rest.size()));
            // Doubling, but never past the announced length: a 24 MB body
            // holds 24 MB, not the 32 MiB the next power of two would take.
            if (const std::size_t needed = request_.body.size() + step; needed > request_.body.capacity()) {
                const std::uint64_t announced = request_.body.size() + remaining_;
                request_.body.reserve(static_cast<std::size_t>(
                    std::min<std::uint64_t>(announced, std::max(needed, 2 * request_.body.capacity()))));
            }
            request_.body.insert(request_.body.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(step));
            remaining_ -= step;
            if (remaining_ == 0) finish();
            break;
        }
        case Phase::chunked: {
            const QuarnChunkedBodyReader::Step read = chunked_.read(rest);
            step = read.taken;
            request_.body.insert(request_.body.end(), read.data.begin(), read.data.end());
            if (chunked_.state() == QuarnChunkedBodyReader::State::ended) {
                finish();
            } else if (chunked_.state() == QuarnChunkedBodyReader::State::invalid) {
                fail(std::string(chunked_.error()));
            } else if (chunked_.state() == QuarnChunkedBodyReader::State::tooLarge) {
                state_ = State::payloadTooLarge;
                phase_ = Phase::finished;
            }
            break;
        }
        case Phase::finished:
            break;
        }
        taken += step;
        consumed_ += step;
    }
    if (phase_ == Phase::head && head_.size() > maxUnterminatedHeadBytes) {
        fail(std::string(kHeadTooLarge));
    }
    return taken;
}

std::size_t QuarnHTTPRequestParser::feedHead(std::span<const std::uint8_t> bytes) {
    const std::string_view text = asText(bytes);
    // Lines end at CR LF; the head ends at its first empty line. A bare LF is
    // refused as soon as it arrives (RFC 9112 lets a server refuse it): read
    // as a line end here but not at the next hop, or the other way round, it
    // would let one head be read two ways. Only the head is copied: bytes
    // after it stay with the caller, so a read holding many pipelined
    // requests is not copied once for each of them.
    std::size_t from = 0;
    // A head nearly always comes whole in the first read: room for all of
    // that read is made at once instead of by doubling from a few bytes.
    if (head_.empty() && head_.capacity() < text.size()) head_.reserve(std::min(text.size(), kFirstHeadRoom));
    for (;;) {
        const std::size_t lineFeed = text.find('\n', from);
        if (lineFeed == std::string_view::npos) {
            head_.append(text.substr(from));
            return bytes.size();
        }
        head_.append(text.substr(from, lineFeed + 1 - from));
        from = lineFeed + 1;
        const std::size_t lineLength = head_.size() - 1 - lineStart_;
        if (lineLength == 0 || head_[head_.size() - 2] != '\r') {
            fail(std::string(lineStart_ == 0 ? kInvalidRequestLineCharacter : kInvalidHeaderCharacter));
            return from;
        }
        if (lineLength == 1) {
            readHead(std::string_view(head_).substr(0, lineStart_));
            return from;
        }
        lineStart_ = head_.size();
    }
}

void QuarnHTTPRequestParser::readHead(std::string_view rawHead) {
    headComplete_ = true;
    // ISO Latin-1 accepts every byte, so the head always decodes.
    std::string converted;
    const std::string_view head = decodeHead(rawHead, converted);
    // Every line of the head ends at CR LF (the last one's included). The
    // lines are taken one by one from what is left of it, not split into a
    // list first: that list was grown anew for every request.
    std::string_view unread = head;
    const auto nextLine = [&unread] {
        const std::size_t end = unread.find(kCRLF);
        const std::string_view line = unread.substr(0, end);
        unread.remove_prefix(end == std::string_view::npos ? unread.size() : end + kCRLF.size());
        return line;
    };
    const std::string_view requestLine = nextLine();
    if (requestLine.empty()) {
        return fail(std::string(kEmptyRequestLine));
    }
    if (holdsControlByte(requestLine)) {
        return fail(std::string(kInvalidRequestLineCharacter));
    }

    // Method and target skip repeated spaces; the version is the rest of the line verbatim.
    std::string_view parts[2];
    std::size_t found = 0;
    std::size_t cursor = 0;
    while (found < 2) {
        while (cursor < requestLine.size() && requestLine[cursor] == ' ') {
            ++cursor;
        }
        if (cursor >= requestLine.size()) {
            break;
        }
        const std::size_t end = std::min(requestLine.find(' ', cursor), requestLine.size());
        parts[found++] = requestLine.substr(cursor, end - cursor);
        cursor = end;
    }
    if (found < 2) {
        return fail(std::string(kMalformedRequestLine));
    }
    request_.method = upperCased(parts[0]);
    // An absolute target names its site itself; what is served, redirected
    // to and logged is its path and query. One with no host names nothing
    // (RFC 9110 section 4.2.1).
    if (const auto absolute = QuarnHTTPRequest::absoluteForm(parts[1])) {
        if (platform::trimmedBlanks(QuarnHTTPRequest::hostOfAuthority(absolute->authority)).empty()) {
            return fail(std::string(kEmptyTargetHost));
        }
        request_.targetAuthority = std::string(absolute->authority);
        request_.target = QuarnHTTPRequest::originForm(absolute->pathAndQuery);
    } else {
        request_.target = std::string(parts[1]);
    }
    request_.version = cursor + 1 < requestLine.size() ? std::string(requestLine.substr(cursor + 1)) : "HTTP/1.1";
    const std::optional<char> major = versionMajor(request_.version);
    if (!major) {
        return fail(std::string(kMalformedVersion));
    }
    if (*major != '1') {
        versionNotSupported_ = true;
        return fail(std::string(kUnsupportedVersion));
    }

    std::optional<std::uint64_t> contentLength;
    bool chunked = false;
    bool sawTransferEncoding = false;
    std::size_t hostFields = 0;
    // One header per line left: the list is sized once rather than grown.
    request_.headers.reserve(static_cast<std::size_t>(std::count(unread.begin(), unread.end(), '\n')));
    while (!unread.empty()) {
        const std::string_view line = nextLine();
        if (holdsControlByte(line)) {
            return fail(std::string(kInvalidHeaderCharacter));
        }
        // A line that begins with white space continues the previous one in
        // the obsolete folding, which peers would each join their own way.
        if (line.front() == ' ' || line.front() == '\t') {
            return fail(std::string(kObsoleteLineFolding));
        }
        // "Content-Length : 5" is refused rather than read as Content-Length
        // (RFC 9112 5.1): a peer that reads it another way frames the body
        // another way.
        const std::size_t colon = line.find(':');
        const std::string_view name = line.substr(0, std::min(colon, line.size()));
        if (colon == std::string_view::npos || !isToken(name)) {
            return fail(std::string(kInvalidHeaderName));
        }
        const std::string_view value = platform::trimmedSpaces(line.substr(colon + 1));
        request_.headers.emplace_back(std::string(name), std::string(value));
        // A token is ASCII, so the fields read here match by length and by
        // letters in either case, with no Unicode folding to try.
        const auto named = [name](std::string_view field) {
            return platform::equalsIgnoringASCIICase(name, field);
        };
        if (named("Host")) {
            ++hostFields;
        }
        if (named("Content-Length")) {
            const std::optional<std::uint64_t> length = platform::parseDecimalSaturating(value);
            if (!length) {
                return fail(std::string(kInvalidContentLength));
            }
            if (contentLength && *contentLength != *length) {
                return fail(std::string(kConflictingContentLength));
            }
            contentLength = length;
        } else if (named("Transfer-Encoding")) {
            // Only chunked is understood, and only once: any other coding
            // leaves the body's end unknown.
            if (sawTransferEncoding || !platform::equalsIgnoringASCIICase(value, "chunked")) {
                return fail(std::string(kUnsupportedTransferEncoding));
            }
            sawTransferEncoding = true;
            chunked = true;
        } else if (named("Expect") &&
                   platform::lowercased(value).find("100-continue") != std::string::npos) {
            // An HTTP/1.0 client takes no interim reply: its expectation is
            // ignored (RFC 9110 section 10.1.1).
            expectsContinue_ = request_.version != "HTTP/1.0";
        }
    }
    if (chunked && contentLength) {
        return fail(std::string(kLengthWithTransferEncoding));
    }
    // Which site a request is for must be plain (RFC 9112 3.2); HTTP/1.0
    // clients may leave it out.
    if (hostFields > 1) {
        hostError_ = kDuplicateHost;
    } else if (hostFields == 0 && request_.version != "HTTP/1.0") {
        hostError_ = kMissingHost;
    }

    if (chunked) {
        state_ = State::body;
        phase_ = Phase::chunked;
        return;
    }
    const std::uint64_t length = contentLength.value_or(0);
    if (length > maxBodyBytes_) {
        state_ = State::payloadTooLarge;
        phase_ = Phase::finished;
        return;
    }
    if (length == 0) {
        return finish();
    }
    // No room yet: the body's room grows as its bytes arrive, never for
    // what the client merely announced.
    remaining_ = length;
    state_ = State::body;
    phase_ = Phase::lengthBody;
}

} // namespace zentoquarn
