#include "ZentoQuarnRuntime/MailAttachment.hpp"

#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoKit/Utilities/ZentoByteFormatter.hpp"
#include "ZentoQuarnCore/Engine/QuarnMailDecoding.hpp"

#include <cstdint>
#include <optional>

namespace zentoquarn {

namespace {

// Nested multiparts deeper than this are not walked, as in the decoder.
constexpr int kMaxDepth = 32;

// The message is read where it lies, with its line ends as received (CR LF,
// or a bare LF): sizes are those of its text with LF line ends, so a CR
// before an LF is not counted.
std::string withoutCarriageReturns(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

// The header's parameters split at the semicolons outside quotes.
std::vector<std::string_view> parameters(std::string_view header) {
    std::vector<std::string_view> pieces;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (header[i] == '"') quoted = !quoted;
        if (header[i] == ';' && !quoted) {
            pieces.push_back(header.substr(start, i - start));
            start = i + 1;
        }
    }
    pieces.push_back(header.substr(start));
    return pieces;
}

std::size_t lineFeedFormSize(std::string_view text) {
    std::size_t pairs = 0;
    for (std::size_t found = text.find("\r\n"); found != std::string_view::npos; found = text.find("\r\n", found + 2)) {
        ++pairs;
    }
    return text.size() - pairs;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The extended form `charset'language'percent-encoded` of RFC 2231.
std::string decodeExtendedValue(std::string_view value) {
    if (const auto first = value.find('\''); first != std::string_view::npos) {
        if (const auto second = value.find('\'', first + 1); second != std::string_view::npos) {
            value.remove_prefix(second + 1);
        }
    }
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size() && hexValue(value[i + 1]) >= 0 && hexValue(value[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(value[i + 1]) * 16 + hexValue(value[i + 2]));
            i += 2;
        } else {
            out += value[i];
        }
    }
    return out;
}

// The value of parameter `name` of a header such as Content-Disposition; the
// extended form wins over the plain one.
std::optional<std::string> parameter(std::string_view header, std::string_view name) {
    std::optional<std::string> plain;
    for (std::string_view piece : parameters(header)) {
        const auto equals = piece.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string key = platform::asciiLowercased(platform::trimmed(piece.substr(0, equals)));
        std::string value = platform::trimmed(piece.substr(equals + 1));
        if (key == std::string(name) + "*") return decodeExtendedValue(value);
        if (key != name) continue;
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        plain = QuarnMailDecoding::decodeRFC2047(value);
    }
    return plain;
}

std::string header(const QuarnMailDecoding::HeadersAndBodyInPlace& part, const char* name, std::string_view fallback) {
    const auto found = part.headers.find(name);
    return found == part.headers.end() ? std::string(fallback) : found->second;
}

std::optional<std::string> fileName(const QuarnMailDecoding::HeadersAndBodyInPlace& part, const std::string& contentType) {
    std::optional<std::string> name = parameter(header(part, "content-disposition", ""), "filename");
    if (!name) name = parameter(contentType, "name");
    return name;
}

bool isFile(const QuarnMailDecoding::HeadersAndBodyInPlace& part, const std::string& type,
            const std::optional<std::string>& name) {
    const std::string disposition = header(part, "content-disposition", "");
    return platform::asciiLowercased(platform::trimmed(disposition)).starts_with("attachment") || name.has_value() ||
           type.starts_with("application/");
}

// Whether a message's top-level headers allow any file in it: a part list, or
// a single part that is a file itself.
bool mayHoldFiles(const QuarnMailDecoding::HeadersAndBodyInPlace& message) {
    const std::string contentType = header(message, "content-type", "text/plain");
    const std::string type = platform::asciiLowercased(platform::trimmed(contentType.substr(0, contentType.find(';'))));
    return type.starts_with("multipart/") || isFile(message, type, fileName(message, contentType));
}

// The size of a file part after its transfer decoding. Only an encoded part
// is copied, to be decoded; any other encoding leaves the bytes as they are.
std::size_t decodedSize(std::string_view body, const std::string& encoding) {
    const std::string name = platform::asciiLowercased(platform::trimmed(encoding));
    if (name != "base64" && name != "quoted-printable") return lineFeedFormSize(body);
    return QuarnMailDecoding::decodeTransferEncoding(withoutCarriageReturns(body), encoding).size();
}

void collect(const QuarnMailDecoding::HeadersAndBodyInPlace& part, std::string_view body, int depth,
             std::vector<MailAttachment>& found) {
    const std::string contentType = header(part, "content-type", "text/plain");
    const std::string type = platform::asciiLowercased(platform::trimmed(contentType.substr(0, contentType.find(';'))));
    if (type.starts_with("multipart/")) {
        const auto boundary = QuarnMailDecoding::extractBoundary(contentType);
        if (!boundary || depth >= kMaxDepth) return;
        const std::string delimiter = "--" + *boundary;
        std::size_t at = body.find(delimiter);
        while (at != std::string_view::npos) {
            std::size_t start = at + delimiter.size();
            if (body.substr(start).starts_with("--")) break; // the closing delimiter
            const std::size_t next = body.find(delimiter, start);
            const std::string_view piece = body.substr(start, next == std::string_view::npos ? next : next - start);
            const auto inner = QuarnMailDecoding::splitInPlace(QuarnMailDecoding::withoutLeadingLineBreak(piece));
            collect(inner, platform::trimmedOfLineBreaks(inner.body), depth + 1, found);
            at = next;
        }
        return;
    }
    std::optional<std::string> name = fileName(part, contentType);
    if (!isFile(part, type, name)) return;
    found.push_back({name && !name->empty() ? *name : "(unnamed " + type + ")",
                     decodedSize(body, header(part, "content-transfer-encoding", ""))});
}

} // namespace

std::string MailAttachment::label() const {
    return name + " (" + zentokit::ZentoByteFormatter::format(static_cast<std::int64_t>(size)) + ")";
}

std::vector<MailAttachment> MailAttachment::list(std::string_view rawSource) {
    // Most mail is one text part: its headers already say there is no file,
    // so a large message is not copied just to find none.
    const auto message = QuarnMailDecoding::splitInPlace(rawSource);
    if (!mayHoldFiles(message)) return {};
    std::vector<MailAttachment> found;
    // A message without a body part list is one part; only a file counts.
    collect(message, message.body, 0, found);
    return found;
}

} // namespace zentoquarn
