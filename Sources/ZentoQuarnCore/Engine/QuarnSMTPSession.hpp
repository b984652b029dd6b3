#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ZentoQuarnCore/Models/CaughtDevEmail.hpp"

namespace zentoquarn {

// The bytes of one SMTP session cut into lines. A line ends at LF, with or
// without a CR before it; bytes that are not UTF-8 are read as ISO Latin-1.
// A line that grows long before it ends is not held here: once `pieceBytes`
// of it have come, what has come is taken as a piece (`takeUnendedPiece`),
// and the line's end later comes out of `nextLine` as the rest of that line.
// Only the length of one line is bounded, held or not; a message may have
// any number of lines.
class QuarnSMTPLineBuffer {
public:
    static constexpr std::size_t maxUnreadBytes = 27'262'976;
    static constexpr std::size_t defaultPieceBytes = 65'536;

    // `pieceBytes` (at least 3, so that a piece is never a line of one dot)
    // is how much of an unended line is held before it is handed on.
    explicit QuarnSMTPLineBuffer(std::size_t pieceBytes = defaultPieceBytes)
        : pieceBytes_(std::max<std::size_t>(pieceBytes, 3)) {}

    // False once the line not yet ended, with the pieces taken of it,
    // passes the limit.
    bool append(std::span<const std::uint8_t> bytes);
    // The next complete line, without its line end. It stays valid until the
    // buffer is next used: most lines are read where they lie, not copied.
    // When pieces of the line were taken, this is its rest, as received (the
    // reading as Latin-1 is left to whoever joins the pieces).
    std::optional<std::string_view> nextLine();
    // The bytes of the unended line received so far, once there are at least
    // `pieceBytes` of them, taken out of the buffer; a CR that may begin the
    // line end is kept back. Valid until the buffer is next used.
    std::optional<std::string_view> takeUnendedPiece();
    // Once the client has ended: what it sent after its last line end, as a
    // last line, or nothing when there is none.
    std::optional<std::string> finish();

private:
    void compact();

    std::string buffer_;
    std::string converted_;   // the last line read, when it was not UTF-8
    std::size_t start_ = 0;   // first unread byte
    std::size_t scanned_ = 0; // no LF before this offset
    std::size_t taken_ = 0;   // bytes of the unended line already taken as pieces
    bool lineBegun_ = false;  // pieces of the unended line were taken
    const std::size_t pieceBytes_;
};

// The message data that all sessions of a catcher hold at once, against one
// limit, so that many slow senders cannot together hold more memory than
// that however far each stays within the message size.
class QuarnSMTPDataBudget {
public:
    explicit QuarnSMTPDataBudget(std::uint64_t limit) : limit_(limit) {}

    // Takes `bytes` more; false, taking nothing, when that would pass the limit.
    bool take(std::uint64_t bytes);
    void giveBack(std::uint64_t bytes) { held_.fetch_sub(bytes, std::memory_order_relaxed); }
    std::uint64_t held() const { return held_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> held_{0};
    const std::uint64_t limit_;
};

// One SMTP dialogue without its connection: each line the client sends goes
// in, the reply and any message caught come out. It asks little of clients
// (any credentials, unknown commands answered with success, DATA without an
// envelope) but bounds a message by the size it advertises: a declared SIZE
// over it is refused at MAIL FROM, and a message that grows past it is no
// longer kept and refused at its end, after which the session goes on. The
// memory a message holds is charged to a budget shared with other sessions,
// when one is given, as its bytes arrive (a line not yet ended included): a
// message that does not fit is let go the same way and refused at its end
// for now (452 4.3.1), not for good. A command line longer than SMTP allows
// is not kept either, only counted, and refused when it ends (500 5.5.2).
class QuarnSMTPSession {
public:
    explicit QuarnSMTPSession(std::shared_ptr<QuarnSMTPDataBudget> budget = nullptr) : budget_(std::move(budget)) {}
    ~QuarnSMTPSession() { clearData(); }
    QuarnSMTPSession(const QuarnSMTPSession&) = delete;
    QuarnSMTPSession& operator=(const QuarnSMTPSession&) = delete;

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
    // A whole line, or the rest of one whose pieces came before.
    Outcome handleLine(std::string_view line);
    // The head of a line that has not ended yet, as it arrives (see
    // QuarnSMTPLineBuffer): a message keeps it, charged to the budget, and a
    // command line only counts it. The line's end comes to handleLine.
    void handleUnendedPiece(std::string_view piece);
    bool inData() const { return inData_; }

private:
    enum class AuthStep { none, awaitingUserName, awaitingPassword };

    // `length`: the line's length as sent, which may pass what `line` holds.
    std::string answerCommand(std::string_view line, std::size_t length, Outcome& outcome);
    // A line of the message is kept in one or more steps: begun, appended to
    // as its bytes come, ended. `wholeLine`: it came in one piece, already
    // read as UTF-8 or Latin-1; a line joined from pieces is read at its end.
    void beginDataLine(std::string_view head);
    void appendDataBytes(std::string_view bytes);
    void endDataLine(bool wholeLine);
    // Room for `needed` bytes of the message, charged; false when it does not
    // fit the budget, and the message is then let go.
    bool reserveData(std::size_t needed);
    // Lets the message go, for `reason`: the rest of it is only counted off.
    void dropData(bool& reason);
    // Charges the budget for a message buffer of `capacity` bytes; false when it does not fit.
    bool charge(std::size_t capacity);
    void clearData();

    std::string envelopeFrom_;
    std::vector<std::string> envelopeTo_;
    std::string data_; // the message's lines so far, joined by CR LF
    std::size_t dataLineCount_ = 0;
    std::size_t lineStart_ = 0; // where the line being kept begins in `data_`
    bool lineOpen_ = false;     // pieces of a line came; its rest is still to come
    std::size_t openLineBytes_ = 0; // the bytes of those pieces, for a command line
    std::string commandHead_;       // and their head, as far as a command may go
    bool oversized_ = false; // the message passed the size limit; nothing more is kept
    bool overBudget_ = false; // the message did not fit the shared budget; nothing more is kept
    std::shared_ptr<QuarnSMTPDataBudget> budget_;
    std::uint64_t charged_ = 0; // what `data_` holds, as charged to the budget
    bool inData_ = false;
    AuthStep authStep_ = AuthStep::none;
};

} // namespace zentoquarn
