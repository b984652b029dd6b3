#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZentoQuarnCore/Models/CaughtDevEmail.hpp"

namespace zentoquarn {

// Turns the raw text of a caught message into a `CaughtDevEmail`: header
// unfolding, a small MIME walker that collects the plain and HTML bodies, the
// transfer decodings, encoded words in headers, and the detectors that pick
// one-time codes and links out of a message.
//
// Deliberately lenient: charsets are ignored (everything is read as UTF-8),
// attachments are not kept, and parts are told apart by Content-Type alone.
// Nothing here fails or throws; what cannot be decoded passes through as it is.
// All functions are pure and safe to call from several sessions at once.
struct QuarnMailDecoding {
    struct HeadersAndBody {
        // Names lower-cased; a repeated name keeps its last value.
        std::map<std::string, std::string> headers;
        std::string body;
    };

    // `rawSource` is the message as received (CR LF line ends); the envelope
    // fills in for missing headers, and placeholders for a missing envelope.
    static CaughtDevEmail parseMIME(std::string_view rawSource, std::string_view envelopeFrom,
                                    const std::vector<std::string>& envelopeTo);
    // The same, taking the message over as the email's `rawSource` instead of
    // copying it: the catcher holds a large message once, plus its decoded text.
    static CaughtDevEmail parseMIMEConsuming(std::string rawSource, std::string_view envelopeFrom,
                                             const std::vector<std::string>& envelopeTo);

    // Lines may end in CR LF or LF; the body comes back with LF line ends.
    // Without an empty line the whole text is the body.
    static HeadersAndBody splitHeadersAndBody(std::string_view text);
    // The same split without copying the body: it is left where it lies,
    // with its line ends as received.
    struct HeadersAndBodyInPlace {
        std::map<std::string, std::string> headers;
        std::string_view body;
    };
    static HeadersAndBodyInPlace splitInPlace(std::string_view text);
    // A part's text after its delimiter line: one line break (CR LF or LF) dropped.
    static std::string_view withoutLeadingLineBreak(std::string_view text);
    // Appends the decoded text and HTML parts of a (possibly multipart) body,
    // with LF line ends.
    static void extractBodies(std::string_view contentType, std::string_view transferEncoding,
                              std::string_view body, std::vector<std::string>& textParts,
                              std::vector<std::string>& htmlParts);
    static std::optional<std::string> extractBoundary(std::string_view contentType);
    static std::string decodeTransferEncoding(std::string_view body, std::string_view encoding);
    static std::string decodeQuotedPrintable(std::string_view text);
    // Encoded words ("=?charset?B|Q?text?=") in a header value.
    static std::string decodeRFC2047(std::string_view value);
    static std::string stripHTMLTags(std::string_view html);

    // At most 4 codes and 10 links, in the order they appear.
    static std::vector<std::string> extractOTPs(std::string_view text);
    static std::vector<std::string> extractLinks(std::string_view text);

    // The address of a MAIL FROM or RCPT TO argument: what stands between the
    // angle brackets, else the first word.
    static std::string extractAngleAddress(std::string_view argument);

    // Placeholders for a message that names no sender or no recipient.
    static constexpr std::string_view kUnknownSender = "unknown-sender@localhost";
    static constexpr std::string_view kDeveloperMailbox = "developer@localhost";
    static constexpr std::string_view kNoSubject = "(No Subject)";
};

} // namespace zentoquarn
