#pragma once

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
// when one is given: a message that does not fit is let go the same way and
// refused at its end for now (452 4.3.1), not for good.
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
    Outcome handleLine(std::string_view line);
    bool inData() const { return inData_; }

private:
    enum class AuthStep { none, awaitingUserName, awaitingPassword };

    std::string answerCommand(std::string_view line, Outcome& outcome);
    void appendDataLine(std::string_view line);
    // Charges the budget for a message buffer of `capacity` bytes; false when it does not fit.
    bool charge(std::size_t capacity);
    void clearData();

    std::string envelopeFrom_;
    std::vector<std::string> envelopeTo_;
    std::string data_; // the message's lines so far, joined by CR LF
    std::size_t dataLineCount_ = 0;
    bool oversized_ = false; // the message passed the size limit; nothing more is kept
    bool overBudget_ = false; // the message did not fit the shared budget; nothing more is kept
    std::shared_ptr<QuarnSMTPDataBudget> budget_;
    std::uint64_t charged_ = 0; // what `data_` holds, as charged to the budget
    bool inData_ = false;
    AuthStep authStep_ = AuthStep::none;
};

} // namespace zentoquarn
