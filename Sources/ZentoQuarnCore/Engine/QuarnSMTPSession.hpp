#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ZentoQuarnCore/Models/CaughtDevEmail.hpp"

namespace zentoquarn {

// The bytes of one SMTP session cut into lines. A line ends at LF, with or
// without a CR before it; bytes that are not UTF-8 are read as ISO Latin-1.
// Only one line that has not ended yet is bounded; a message may have any
// number of lines.
class QuarnSMTPLineBuffer {
public:
    static constexpr std::size_t maxUnreadBytes = 27'262'976;

    // False once the unread bytes (a line without its end) pass the limit.
    bool append(std::span<const std::uint8_t> bytes);
    // The next complete line, without its line end. It stays valid until the
    // buffer is next used: most lines are read where they lie, not copied.
    std::optional<std::string_view> nextLine();
    // Once the client has ended: what it sent after its last line end, as a
    // last line, or nothing when there is none.
    std::optional<std::string> finish();

private:
    void compact();

    std::string buffer_;
    std::string converted_;   // the last line read, when it was not UTF-8
    std::size_t start_ = 0;   // first unread byte
    std::size_t scanned_ = 0; // no LF before this offset
};

// One SMTP dialogue without its connection: each line the client sends goes
// in, the reply and any message caught come out. It asks little of clients
// (any credentials, unknown commands answered with success, DATA without an
// envelope) but bounds a message by the size it advertises: a declared SIZE
// over it is refused at MAIL FROM, and a message that grows past it is no
// longer kept and refused at its end, after which the session goes on.
class QuarnSMTPSession {
public:
    static constexpr std::string_view hostName = "zentoquarn.local";
    // The SIZE that EHLO advertises, in bytes of the message as sent (its
    // lines with their CR LF ends).
    static constexpr std::size_t maxMessageBytes = 26'214'400;

    struct Outcome {
        std::string reply;                 // empty for a line inside DATA
        std::optional<CaughtDevEmail> email; // a message ended and caught
        bool closesSession = false;        // QUIT: close after the reply
    };

    static std::string greeting();
    Outcome handleLine(std::string_view line);
    bool inData() const { return inData_; }

private:
    enum class AuthStep { none, awaitingUserName, awaitingPassword };

    std::string answerCommand(std::string_view line, Outcome& outcome);
    void appendDataLine(std::string_view line);
    void clearData();

    std::string envelopeFrom_;
    std::vector<std::string> envelopeTo_;
    std::string data_; // the message's lines so far, joined by CR LF
    std::size_t dataLineCount_ = 0;
    bool oversized_ = false; // the message passed the size limit; nothing more is kept
    bool inData_ = false;
    AuthStep authStep_ = AuthStep::none;
};

} // namespace zentoquarn
