#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <asio/awaitable.hpp>

#include "ZentoQuarnCore/Engine/QuarnLoopbackCollector.hpp"
#include "ZentoQuarnCore/Engine/QuarnMailDecoding.hpp"
#include "ZentoQuarnCore/Engine/QuarnSMTPSession.hpp"
#include "ZentoQuarnCore/Models/CaughtDevEmail.hpp"

namespace zentoquarn {

class QuarnConnectionIO;

struct QuarnSMTPRuntimeStatus {
    bool isRunning = false;
    std::uint16_t listeningPort = 2525;
    std::int64_t caughtCount = 0;
    std::optional<std::string> lastError;
    // The system's error behind `lastError` when it has one, for telling
    // failures apart by value (`std::errc`); cleared with it.
    std::error_code lastErrorCode;

    bool operator==(const QuarnSMTPRuntimeStatus&) const = default;
};

// What an idle or a slow SMTP client may cost. Tests shorten them.
struct QuarnSMTPSessionLimits {
    // How long one line (a command, or a line of a message) may take to
    // arrive in whole, however steadily its bytes trickle in (RFC 5321's
    // 5-minute server time-out), so that neither an idle nor a slow client
    // can hold a session for ever; past it the connection is closed without
    // a reply. There is no other read limit: a message typed by hand, a line
    // now and then, is caught.
    std::chrono::milliseconds lineTimeout{300'000};
    // Message data held by all sessions at once. Each message is bounded by
    // the advertised size; this bounds the sum, so that many slow senders
    // cannot together hold more. A message that does not fit is refused at
    // its end with 452 4.3.1, and the client may send it again later.
    std::uint64_t messageDataBudget = 128ull << 20;
};

// A loopback SMTP server for applications under development: it accepts
// every message up to the size it advertises (any sender, any recipients, any
// credentials), never relays or stores anything, and hands each message,
// decoded, to its host. Unknown commands get a success reply so that no
// client library stops half-way. The dialogue itself is QuarnSMTPSession.
//
// Callbacks run on the catcher's own threads (or on the caller's thread for
// the reports of `start` and `stop`), outside every lock, possibly from
// several sessions at once. Destroying the catcher ends its sessions; it must
// not be destroyed from inside one of its own callbacks.
class QuarnSMTPMailCatcher final {
public:
    using EmailCallback = std::function<void(const CaughtDevEmail&)>;
    using StatusCallback = std::function<void(const QuarnSMTPRuntimeStatus&)>;

    static constexpr std::string_view kHostName = QuarnSMTPSession::hostName;

    // `sessionThreads` 0: two to four, after the processors it may run on.
    explicit QuarnSMTPMailCatcher(QuarnSMTPSessionLimits limits = {}, unsigned sessionThreads = 0);
    QuarnSMTPMailCatcher(const QuarnSMTPMailCatcher&) = delete;
    QuarnSMTPMailCatcher& operator=(const QuarnSMTPMailCatcher&) = delete;

    // Replaces both callbacks; nothing earlier is replayed.
    void setCallbacks(EmailCallback onEmailCaught, StatusCallback onStatusChanged);
    QuarnSMTPRuntimeStatus currentStatus() const;

    // Stops first, then listens on 127.0.0.1 at `port` (0: any free port).
    // Never throws: a failure shows in the status.
    void start(std::uint16_t port);
    // Stops listening. Sessions already running go on until their clients leave.
    void stop();

    // The public decoding entry points of the catcher.
    static CaughtDevEmail parseMIME(std::string_view rawSource, std::string_view envelopeFrom,
                                    const std::vector<std::string>& envelopeTo) {
        return QuarnMailDecoding::parseMIME(rawSource, envelopeFrom, envelopeTo);
    }
    static std::vector<std::string> extractOTPs(std::string_view text) {
        return QuarnMailDecoding::extractOTPs(text);
    }
    static std::vector<std::string> extractLinks(std::string_view text) {
        return QuarnMailDecoding::extractLinks(text);
    }

private:
    asio::awaitable<void> runSession(std::shared_ptr<QuarnConnectionIO> connection);

    QuarnLoopbackCollector<QuarnSMTPRuntimeStatus, CaughtDevEmail, &QuarnSMTPRuntimeStatus::caughtCount>
        collector_;
    QuarnSMTPSessionLimits limits_;
    // Shared with every session, which may end after the catcher.
    std::shared_ptr<QuarnSMTPDataBudget> dataBudget_;
};

} // namespace zentoquarn
