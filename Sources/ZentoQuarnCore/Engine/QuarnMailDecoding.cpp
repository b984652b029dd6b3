#include "ZentoQuarnCore/Engine/QuarnMailDecoding.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "Platform/Base64.hpp"
#include "Platform/Bytes.hpp"
#include "Platform/Regex.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"

namespace zentoquarn {

namespace {

// A crafted message could nest multiparts deeply enough to exhaust the stack
// of the session's thread; real mail nests three or four levels.
constexpr int kMaxMultipartDepth = 32;
constexpr std::size_t kMaxOTPs = 4;
constexpr std::size_t kMaxLinks = 10;

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Valid Base64 whose bytes are UTF-8 text, else absent.
std::optional<std::string> decodeBase64Text(std::string_view text) {
    auto bytes = platform::decodeBase64(text);
    if (!bytes) {
        return std::nullopt;
    }
    std::string decoded = platform::stringFromBytes(*bytes);
    if (!platform::isValidUTF8(decoded)) {
        return std::nullopt;
    }
    return decoded;
}

// A received message ends its lines with CR LF; text handed in directly may
// use bare LF. Decoded text always ends its lines with LF alone.
void appendWithLFLineBreaks(std::string& out, std::string_view text) {
    std::size_t start = 0;
    for (std::size_t found = text.find("\r\n"); found != std::string_view::npos; found = text.find("\r\n", start)) {
        out.append(text.substr(start, found - start));
        out += '\n';
        start = found + 2;
    }
    out.append(text.substr(start));
}

std::string withLFLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendWithLFLineBreaks(out, text);
    return out;
}

// Where the first empty line of a message or part lies, with either kind of
// line break: the header block ends at `headEnd` (its last line break
// excluded) and the body begins at `bodyStart`.
struct BlankLine {
    std::size_t headEnd;
    std::size_t bodyStart;
};

std::optional<BlankLine> findBlankLine(std::string_view text) {
    for (std::size_t lineFeed = text.find('\n'); lineFeed != std::string_view::npos;
         lineFeed = text.find('\n', lineFeed + 1)) {
        const std::size_t next = lineFeed + 1;
        std::size_t bodyStart = 0;
        if (next < text.size() && text[next] == '\n') {
            bodyStart = next + 1;
        } else if (next + 1 < text.size() && text[next] == '\r' && text[next + 1] == '\n') {
            bodyStart = next + 2;
        } else {
            continue;
        }
        const bool crBefore = lineFeed > 0 && text[lineFeed - 1] == '\r';
        return BlankLine{crBefore ? lineFeed - 1 : lineFeed, bodyStart};
    }
    return std::nullopt;
}

// Names lower-cased, folded lines joined, a repeated name keeping its last
// value. Lines end with LF, a CR before it dropped. Only a folded header is
// copied to be joined; the others are read where they lie.
std::map<std::string, std::string> parseHeaderBlock(std::string_view block) {
    std::map<std::string, std::string> headers;
    const auto store = [&headers](std::string_view line) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            return;
        }
        headers.insert_or_assign(platform::asciiLowercased(platform::trimmedBlanks(line.substr(0, colon))),
                                 std::string(platform::trimmedBlanks(line.substr(colon + 1))));
    };
    std::string_view current;
    std::string folded; // `current` with its continuation lines, once it has any
    bool started = false;
    bool isFolded = false;
    for (std::size_t start = 0;;) {
        const std::size_t lineFeed = block.find('\n', start);
        std::string_view line = block.substr(start, lineFeed == std::string_view::npos ? lineFeed : lineFeed - start);
        if (lineFeed != std::string_view::npos && line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        const bool continues = !line.empty() && (line.front() == ' ' || line.front() == '\t');
        if (continues && started) {
            if (!isFolded) {
                folded.assign(current);
                isFolded = true;
            }
            folded += ' ';
            folded += platform::trimmedBlanks(line);
        } else {
            if (started) {
                store(isFolded ? std::string_view(folded) : current);
            }
            current = line;
            started = true;
            isFolded = false;
        }
        if (lineFeed == std::string_view::npos) {
            break;
        }
        start = lineFeed + 1;
    }
    store(isFolded ? std::string_view(folded) : current);
    return headers;
}

// Headers and body of a message or part as received: the body stays a view
// into it, so that a large message is not copied to be looked at.
using ReceivedHeadersAndBody = QuarnMailDecoding::HeadersAndBodyInPlace;

ReceivedHeadersAndBody splitReceived(std::string_view text) {
    const std::optional<BlankLine> blank = findBlankLine(text);
    if (!blank) {
        return {{}, text};
    }
    return {parseHeaderBlock(text.substr(0, blank->headEnd)), text.substr(blank->bodyStart)};
}

bool isEncoding(std::string_view encoding, std::string_view name) {
    return platform::lowercased(platform::trimmed(encoding)) == name;
}

// The text of a Base64 body whose bytes are UTF-8; absent otherwise. Line
// breaks and blanks between the groups are skipped.
std::optional<std::string> decodeBase64Body(std::string_view body) {
    std::string compact;
    compact.reserve(body.size());
    std::copy_if(body.begin(), body.end(), std::back_inserter(compact),
                 [](char c) { return c != '\n' && c != '\r' && c != ' '; });
    return decodeBase64Text(compact);
}

// Appends a part's decoded text to `out`, with LF line ends. A plain part, by
// far the largest kind, is copied once, straight into `out`.
void appendDecodedPart(std::string& out, std::string_view content, std::string_view encoding) {
    if (isEncoding(encoding, "base64")) {
        if (std::optional<std::string> decoded = decodeBase64Body(content)) {
            out += *decoded;
            return;
        }
    } else if (isEncoding(encoding, "quoted-printable")) {
        out += QuarnMailDecoding::decodeQuotedPrintable(withLFLineBreaks(content));
        return;
    }
    appendWithLFLineBreaks(out, content);
}

std::string decodedPart(std::string_view content, std::string_view encoding) {
    std::string out;
    appendDecodedPart(out, content, encoding);
    return out;
}

// A text or HTML part found by the MIME walk, not yet decoded.
struct BodyPart {
    bool isHTML = false;
    std::string_view content;
    std::string transferEncoding;
};

void collectParts(std::string_view contentType, std::string_view transferEncoding, std::string_view body,
                  std::vector<BodyPart>& parts, int depth);

// Letters, marks and digits of every script count as word characters next
// to a code. A regular expression's \b only knows ASCII word characters, so a match it reports
// next to such a character is not a whole number and is passed over.
bool isWordCodePoint(char32_t c) {
    static const platform::Regex word(R"([\p{L}\p{Nl}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D}])");
    return word.matchesWhole(platform::encodeUTF8(std::u32string_view(&c, 1)));
}

bool isMailContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool touchesNonASCIIWordCharacter(std::string_view text, std::size_t begin, std::size_t end) {
    if (begin > 0 && static_cast<unsigned char>(text[begin - 1]) >= 0x80) {
        std::size_t lead = begin - 1;
        while (lead > 0 && begin - lead < 4 && isMailContinuationByte(text[lead])) {
            --lead;
        }
        std::u32string before = platform::decodeUTF8(text.substr(lead, begin - lead));
        if (before.size() == 1 && isWordCodePoint(before[0])) {
            return true;
        }
    }
    if (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) {
        std::size_t next = end + 1;
        while (next < text.size() && next - end < 4 && isMailContinuationByte(text[next])) {
            ++next;
        }
        std::u32string after = platform::decodeUTF8(text.substr(end, next - end));
        if (!after.empty() && isWordCodePoint(after[0])) {
            return true;
        }
    }
    return false;
}

std::size_t codePointLength(std::string_view text, std::size_t at) {
    std::size_t next = at + 1;
    while (next < text.size() && isMailContinuationByte(text[next])) {
        ++next;
    }
    return next - at;
}

bool isASCIIDigit(char c) { return c >= '0' && c <= '9'; }

bool isASCIIWordCharacter(char c) {
    return isASCIIDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The lengths up to 8, as bits, of the runs of ASCII digits in `text` that
// stand alone: no ASCII letter, digit or underscore on either side. A code
// pattern only matches such a run, of the lengths it names, so a text without
// one is settled by this scan, several times cheaper than the patterns' own.
unsigned standaloneNumberLengths(std::string_view text) {
    // The top bit of each of the eight bytes in `word` that is an ASCII
    // digit: per byte, above '/' and below ':' and without its top bit,
    // computed so that no byte's result reaches into the next.
    const auto digits = [](std::uint64_t word) {
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        constexpr std::uint64_t lows = 0x7F * ones;
        const std::uint64_t low = word & lows;
        return ((127 + ':') * ones - low) & ~word & (low + (127 - '/') * ones) & (0x80 * ones);
    };
    unsigned lengths = 0;
    std::size_t index = 0;
    while ((index = platform::nextByteToLookAt(text, index, digits)) < text.size()) {
        if (!isASCIIDigit(text[index])) {
            ++index;
            continue;
        }
        const std::size_t start = index;
        while (index < text.size() && isASCIIDigit(text[index])) {
            ++index;
        }
        const std::size_t length = index - start;
        const bool alone = (start == 0 || !isASCIIWordCharacter(text[start - 1])) &&
                           (index == text.size() || !isASCIIWordCharacter(text[index]));
        if (alone && length <= 8) {
            lengths |= 1U << length;
        }
    }
    return lengths;
}

// Capture group 1 of every match whose group is a whole number, in text order.
std::vector<std::string> wholeNumberCaptures(const platform::Regex& pattern, std::string_view text) {
    std::vector<std::string> found;
    std::size_t position = 0;
    while (const auto match = pattern.find(text, position)) {
        const platform::Regex::Groups& groups = *match;
        const std::size_t matchStart = platform::Regex::offsetIn(text, groups[0]);
        const std::size_t groupStart = platform::Regex::offsetIn(text, groups[1]);
        if (touchesNonASCIIWordCharacter(text, groupStart, groupStart + groups[1].size())) {
            position = matchStart + codePointLength(text, matchStart);
            continue;
        }
        found.emplace_back(groups[1].data(), groups[1].size());
        position = matchStart + std::max<std::size_t>(groups[0].size(), 1);
    }
    return found;
}

} // namespace

CaughtDevEmail QuarnMailDecoding::parseMIME(std::string_view rawSource, std::string_view envelopeFrom,
                                            const std::vector<std::string>& envelopeTo) {
    return parseMIMEConsuming(std::string(rawSource), envelopeFrom, envelopeTo);
}

CaughtDevEmail QuarnMailDecoding::parseMIMEConsuming(std::string rawSource, std::string_view envelopeFrom,
                                                     const std::vector<std::string>& envelopeTo) {
    // The message is read where it lies; only decoded text is new, and the
    // message itself becomes the email's raw source.
    ReceivedHeadersAndBody split = splitReceived(rawSource);
    const auto& headers = split.headers;
    auto header = [&](const char* name) -> std::optional<std::string> {
        auto found = headers.find(name);
        return found == headers.end() ? std::nullopt : std::optional<std::string>(found->second);
    };

    std::string from = decodeRFC2047(header("from").value_or(std::string(envelopeFrom)));

    std::vector<std::string> to = envelopeTo;
    if (to.empty()) {
        const std::string toHeader = decodeRFC2047(header("to").value_or(""));
        for (std::string_view piece : platform::split(toHeader, ",")) {
            std::string recipient = platform::trimmed(piece);
            if (!recipient.empty()) {
                to.push_back(std::move(recipient));
            }
        }
    }

    std::string subject = decodeRFC2047(header("subject").value_or(std::string(kNoSubject)));
    const std::string contentType = header("content-type").value_or("text/plain; charset=utf-8");
    const std::string transferEncoding = header("content-transfer-encoding").value_or("");

    std::vector<BodyPart> parts;
    collectParts(contentType, transferEncoding, split.body, parts, 0);
    std::vector<std::string> htmlParts;
    std::size_t textPartCount = 0;
    std::size_t textBytesAtMost = 0;
    for (const BodyPart& part : parts) {
        if (part.isHTML) {
            htmlParts.push_back(decodedPart(part.content, part.transferEncoding));
        } else {
            ++textPartCount;
            textBytesAtMost += part.content.size() + 1; // decoding never makes a part longer
        }
    }
    std::optional<std::string> htmlBody;
    if (!htmlParts.empty()) {
        htmlBody = platform::joined(htmlParts, "\n");
    }
    const std::size_t htmlBytes = htmlBody ? htmlBody->size() : 0;

    // The detectors read the subject, the text body and the HTML body, one
    // after the other on their own lines. The text body is written straight
    // into that text and cut out of it afterwards: a large body is decoded
    // once and never copied.
    std::string searchText;
    const std::size_t textStart = subject.size() + 1;
    if (textPartCount > 0) {
        searchText.reserve(textStart + textBytesAtMost + 1 + htmlBytes);
        searchText.append(subject).append("\n");
        bool first = true;
        for (const BodyPart& part : parts) {
            if (part.isHTML) {
                continue;
            }
            if (!first) {
                searchText += '\n';
            }
            first = false;
            appendDecodedPart(searchText, part.content, part.transferEncoding);
        }
    } else if (htmlBody) {
        const std::string stripped = stripHTMLTags(*htmlBody);
        searchText.reserve(textStart + stripped.size() + 1 + htmlBytes);
        searchText.append(subject).append("\n").append(stripped);
    } else {
        searchText.reserve(textStart + split.body.size() + 1);
        searchText.append(subject).append("\n");
        appendWithLFLineBreaks(searchText, split.body);
    }
    const std::size_t textEnd = searchText.size();
    searchText += '\n';
    if (htmlBody) {
        searchText += *htmlBody;
    }
    std::vector<std::string> detectedOTPs = extractOTPs(searchText);
    std::vector<std::string> detectedLinks = extractLinks(searchText);
    std::string textBody = std::move(searchText);
    textBody.resize(textEnd);
    textBody.erase(0, textStart);

    if (from.empty()) {
        from = kUnknownSender;
    }
    if (to.empty()) {
        to.emplace_back(kDeveloperMailbox);
    }
    if (subject.empty()) {
        subject = kNoSubject;
    }

    return CaughtDevEmail{
        .id = platform::UUID(),
        .receivedAt = std::chrono::system_clock::now(),
        .from = std::move(from),
        .to = std::move(to),
        .subject = std::move(subject),
        .textBody = std::move(textBody),
        .htmlBody = std::move(htmlBody),
        .rawHeaders = std::move(split.headers),
        .rawSource = std::move(rawSource),
        .detectedOTPs = std::move(detectedOTPs),
        .detectedLinks = std::move(detectedLinks),
        .isRead = false,
    };
}

QuarnMailDecoding::HeadersAndBody QuarnMailDecoding::splitHeadersAndBody(std::string_view text) {
    ReceivedHeadersAndBody split = splitReceived(text);
    return {std::move(split.headers), withLFLineBreaks(split.body)};
}

QuarnMailDecoding::HeadersAndBodyInPlace QuarnMailDecoding::splitInPlace(std::string_view text) {
    return splitReceived(text);
}

std::string_view QuarnMailDecoding::withoutLeadingLineBreak(std::string_view text) {
    if (text.starts_with("\r\n")) {
        text.remove_prefix(2);
    } else if (text.starts_with('\n')) {
        text.remove_prefix(1);
    }
    return text;
}

namespace {

void collectParts(std::string_view contentType, std::string_view transferEncoding, std::string_view body,
                  std::vector<BodyPart>& parts, int depth) {
    const std::string type = platform::lowercased(contentType);
    if (contains(type, "multipart/") && depth < kMaxMultipartDepth) {
        if (auto boundary = QuarnMailDecoding::extractBoundary(contentType)) {
            const std::vector<std::string_view> pieces = platform::split(body, "--" + *boundary);
            for (std::size_t i = 1; i < pieces.size(); ++i) {
                const std::string trimmedPiece = platform::trimmed(pieces[i]);
                if (trimmedPiece.empty() || trimmedPiece.starts_with("--")) {
                    continue;
                }
                const ReceivedHeadersAndBody part = splitReceived(QuarnMailDecoding::withoutLeadingLineBreak(pieces[i]));
                auto partType = part.headers.find("content-type");
                auto partEncoding = part.headers.find("content-transfer-encoding");
                collectParts(partType == part.headers.end() ? "text/plain" : partType->second,
                             partEncoding == part.headers.end() ? "" : partEncoding->second,
                             platform::trimmedOfLineBreaks(part.body), parts, depth + 1);
            }
            return;
        }
    }
    if (contains(type, "text/html")) {
        parts.push_back({true, body, std::string(transferEncoding)});
    } else if (contains(type, "text/plain") || !contains(type, "application/")) {
        // Images, calendar data, message parts and boundary-less multiparts
        // still show as text, so nothing sent is hidden from the developer.
        parts.push_back({false, body, std::string(transferEncoding)});
    }
}

} // namespace

void QuarnMailDecoding::extractBodies(std::string_view contentType, std::string_view transferEncoding,
                                      std::string_view body, std::vector<std::string>& textParts,
                                      std::vector<std::string>& htmlParts) {
    std::vector<BodyPart> parts;
    collectParts(contentType, transferEncoding, body, parts, 0);
    for (const BodyPart& part : parts) {
        (part.isHTML ? htmlParts : textParts).push_back(decodedPart(part.content, part.transferEncoding));
    }
}

std::optional<std::string> QuarnMailDecoding::extractBoundary(std::string_view contentType) {
    static constexpr std::string_view kParameter = "boundary=";
    const std::string lowered = platform::asciiLowercased(contentType);
    const std::size_t found = lowered.find(kParameter);
    if (found == std::string::npos) {
        return std::nullopt;
    }
    std::string_view rest = platform::trimmedBlanks(contentType.substr(found + kParameter.size()));
    if (rest.starts_with('"')) {
        rest.remove_prefix(1);
        if (const std::size_t closing = rest.find('"'); closing != std::string_view::npos) {
            return std::string(rest.substr(0, closing));
        }
    }
    if (const std::size_t semicolon = rest.find(';'); semicolon != std::string_view::npos) {
        return std::string(platform::trimmedBlanks(rest.substr(0, semicolon)));
    }
    return platform::trimmed(rest);
}

std::string QuarnMailDecoding::decodeTransferEncoding(std::string_view body, std::string_view encoding) {
    if (isEncoding(encoding, "base64")) {
        if (auto decoded = decodeBase64Body(body)) {
            return std::move(*decoded);
        }
        return std::string(body);
    }
    if (isEncoding(encoding, "quoted-printable")) {
        return decodeQuotedPrintable(body);
    }
    return std::string(body);
}

std::string QuarnMailDecoding::decodeQuotedPrintable(std::string_view text) {
    const std::string joined = platform::replacingAll(text, "=\n", "");
    std::string bytes;
    bytes.reserve(joined.size());
    for (std::size_t i = 0; i < joined.size(); ++i) {
        if (joined[i] == '=' && i + 2 < joined.size()) {
            const int high = platform::hexDigitValue(joined[i + 1]);
            const int low = platform::hexDigitValue(joined[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(joined[i]);
    }
    return platform::isValidUTF8(bytes) ? bytes : joined;
}

std::string QuarnMailDecoding::decodeRFC2047(std::string_view value) {
    if (!contains(value, "=?")) {
        return std::string(value);
    }
    static const platform::Regex encodedWord(R"(=\?([^?]+)\?([BQqb])\?([^?]*)\?=)");
    std::string out;
    std::size_t position = 0;
    std::optional<platform::Regex::Groups> match;
    while (position < value.size() && (match = encodedWord.find(value, position))) {
        const platform::Regex::Groups& groups = *match;
        const std::size_t start = platform::Regex::offsetIn(value, groups[0]);
        out.append(value.substr(position, start - position));
        const std::string_view word = groups[0];
        const std::string_view encoded = groups[3];
        if (groups[2] == "B" || groups[2] == "b") {
            const auto decoded = decodeBase64Text(encoded);
            out.append(decoded ? std::string_view(*decoded) : word);
        } else {
            out.append(decodeQuotedPrintable(platform::replacingAll(encoded, "_", " ")));
        }
        position = start + word.size();
    }
    out.append(value.substr(std::min(position, value.size())));
    return out;
}

std::string QuarnMailDecoding::stripHTMLTags(std::string_view html) {
    static const platform::Regex tag("<[^>]+>");
    // White space here, as in the link pattern, is tab, line feed, form feed,
    // carriage return and every Unicode space separator; the expressions' own \s is ASCII only.
    static const platform::Regex whiteSpaceRun(R"([\t\n\f\r\p{Z}]+)");
    return platform::trimmed(whiteSpaceRun.replacingAll(tag.replacingAll(html, " "), " "));
}

std::vector<std::string> QuarnMailDecoding::extractOTPs(std::string_view text) {
    static const platform::Regex keywordCode(
        R"((?i)(?:code|otp|pin|verification|doğrulama|kod|token|passcode)[^0-9]{0,24}\b([0-9]{4,8})\b)");
    static const platform::Regex sixDigits(R"(\b([0-9]{6})\b)");

    // Which whole numbers each pattern captures: four to eight digits, and six.
    constexpr unsigned keywordCodeLengths = 0b1'1111'0000;
    constexpr unsigned sixDigitLengths = 1U << 6;
    const unsigned lengths = standaloneNumberLengths(text);

    std::vector<std::string> codes;
    for (const auto& [pattern, capturedLengths] :
         {std::pair{&keywordCode, keywordCodeLengths}, std::pair{&sixDigits, sixDigitLengths}}) {
        if (!codes.empty()) {
            break;
        }
        if ((lengths & capturedLengths) == 0) {
            continue;
        }
        for (std::string& code : wholeNumberCaptures(*pattern, text)) {
            const bool looksLikeYear = code.size() == 4 && (code.starts_with("19") || code.starts_with("20"));
            if (!looksLikeYear && std::find(codes.begin(), codes.end(), code) == codes.end()) {
                codes.push_back(std::move(code));
            }
        }
    }
    if (codes.size() > kMaxOTPs) {
        codes.resize(kMaxOTPs);
    }
    return codes;
}

std::vector<std::string> QuarnMailDecoding::extractLinks(std::string_view text) {
    static const platform::Regex link(R"((https?://[^\t\n\f\r\p{Z}"'<>)\]]+))");
    std::vector<std::string> links;
    std::size_t position = 0;
    std::optional<platform::Regex::Groups> found;
    while (links.size() < kMaxLinks && (found = link.find(text, position))) {
        position = platform::Regex::offsetIn(text, (*found)[0]) + (*found)[0].size();
        // A link always begins with "http", so trimming never empties it.
        const std::string_view candidate = platform::trimmedOf((*found)[1], ".,;:");
        if (std::find(links.begin(), links.end(), candidate) == links.end()) {
            links.emplace_back(candidate);
        }
    }
    return links;
}

std::string QuarnMailDecoding::extractAngleAddress(std::string_view argument) {
    const std::string text = platform::trimmed(argument);
    const std::size_t open = text.find('<');
    const std::size_t close = text.find('>');
    if (open != std::string::npos && close != std::string::npos && open < close) {
        return std::string(platform::trimmedBlanks(std::string_view(text).substr(open + 1, close - open - 1)));
    }
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return "";
    }
    const std::size_t end = text.find(' ', first);
    return text.substr(first, end == std::string::npos ? std::string::npos : end - first);
}

} // namespace zentoquarn
