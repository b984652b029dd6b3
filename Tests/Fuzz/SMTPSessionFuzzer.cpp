// One SMTP session from an application under development: the catcher's
// line handling, its commands and DATA, and the decoding of what it catches.
// The dialogue runs without a connection, so every input takes the same
// steps, in one thread, with no clock or wait involved.
#include "Fuzz/FuzzCheck.hpp"
#include "ZentoQuarnCore/Engine/QuarnSMTPSession.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using zentoquarn::QuarnSMTPLineBuffer;
using zentoquarn::QuarnSMTPSession;

namespace {

void checkOutcome(const QuarnSMTPSession::Outcome& outcome, bool inData) {
    zentofuzz::check(outcome.reply.empty() == inData, "every line outside DATA, and only those, gets a reply");
    zentofuzz::check(outcome.reply.empty() || outcome.reply.ends_with("\r\n"), "every reply ends in CR LF");
    if (outcome.email) {
        zentofuzz::check(outcome.email->rawSource.size() + 2 <= QuarnSMTPSession::maxMessageBytes,
                         "no message over the advertised size is caught");
    }
}

// What one run of the dialogue gave: every reply, and each caught message.
struct Transcript {
    std::string replies;
    std::vector<std::string> caught;
    bool overlong = false; // a line passed the limit: the session ended there

    bool operator==(const Transcript&) const = default;
};

// The input as the catcher's reads deliver it: in reads of `readBytes`, each
// handled before the next, with the head of a line that grows past
// `pieceBytes` before it ends handed on in pieces.
Transcript converse(const std::uint8_t* data, std::size_t size, std::size_t readBytes, std::size_t pieceBytes) {
    Transcript transcript;
    QuarnSMTPSession session;
    QuarnSMTPLineBuffer lines(pieceBytes);
    bool pieced = false; // the line's head went on in pieces: even "." is only its rest
    const auto handle = [&](std::string_view line) {
        const bool endsPieces = std::exchange(pieced, false);
        const bool inData = session.inData() && (endsPieces || line != ".");
        QuarnSMTPSession::Outcome outcome = session.handleLine(line);
        checkOutcome(outcome, inData);
        transcript.replies += outcome.reply;
        if (outcome.email) transcript.caught.push_back(outcome.email->rawSource);
        return outcome.closesSession;
    };
    bool closed = false;
    for (std::size_t at = 0; at < size && !closed; at += readBytes) {
        if (!lines.append(zentofuzz::bytes(data + at, std::min(readBytes, size - at)))) {
            transcript.overlong = true;
            return transcript;
        }
        while (std::optional<std::string_view> line = lines.nextLine()) {
            if ((closed = handle(*line))) break;
        }
        if (!closed) {
            if (std::optional<std::string_view> piece = lines.takeUnendedPiece()) {
                session.handleUnendedPiece(*piece);
                pieced = true;
            }
        }
    }
    // The client ended: a last line without its line end is still handled.
    if (!closed) {
        if (std::optional<std::string> last = lines.finish()) handle(*last);
    }
    return transcript;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Transcript whole = converse(data, size, 4096, QuarnSMTPLineBuffer::defaultPieceBytes);
    // Lines taken in pieces of a few bytes read as the same lines. (A last
    // line that the end of the stream cuts is read by rules of its own.)
    const Transcript pieces = converse(data, size, 7, 3);
    if (size == 0 || data[size - 1] == '\n') {
        zentofuzz::check(whole == pieces, "a line taken in pieces gets the same reply and message as a whole one");
    }
    return 0;
}
