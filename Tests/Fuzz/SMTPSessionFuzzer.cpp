// One SMTP session from an application under development: the catcher's
// line handling, its commands and DATA, and the decoding of what it catches.
// The dialogue runs without a connection, so every input takes the same
// steps, in one thread, with no clock or wait involved.
#include "Fuzz/FuzzCheck.hpp"
#include "ZentoQuarnCore/Engine/QuarnSMTPSession.hpp"

#include <algorithm>
#include <optional>
#include <string>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QuarnSMTPSession session;
    QuarnSMTPLineBuffer lines;
    // As the catcher's reads deliver it: in pieces, each handled before the next.
    constexpr std::size_t kPiece = 4096;
    bool closed = false;
    for (std::size_t at = 0; at < size && !closed; at += kPiece) {
        if (!lines.append(zentofuzz::bytes(data + at, std::min(kPiece, size - at)))) return 0;
        while (std::optional<std::string_view> line = lines.nextLine()) {
            const bool inData = session.inData() && *line != ".";
            const QuarnSMTPSession::Outcome outcome = session.handleLine(*line);
            checkOutcome(outcome, inData);
            if ((closed = outcome.closesSession)) break;
        }
    }
    // The client ended: a last line without its line end is still handled.
    if (!closed) {
        if (std::optional<std::string> last = lines.finish()) {
            const bool inData = session.inData() && *last != ".";
            checkOutcome(session.handleLine(*last), inData);
        }
    }
    return 0;
}
