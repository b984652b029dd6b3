#include "ZentoQuarnCore/Engine/QuarnSMTPMailCatcher.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "Platform/Bytes.hpp"
#include "Platform/ProcessorCount.hpp"
#include "ZentoQuarnCore/Engine/QuarnConnectionIO.hpp"
#include "ZentoQuarnCore/Engine/QuarnIOError.hpp"
#include "ZentoQuarnCore/Models/ProductIdentity.hpp"

namespace zentoquarn {

namespace {

constexpr double kSMTPStartTimeoutSeconds = 10;
constexpr std::size_t kSMTPReceiveChunkBytes = 65536;

// By default two to four threads, after the processors the catcher may run on:
// mail arrives in bursts far below what one thread can take.
unsigned sessionThreadCount(unsigned requested) {
    return requested != 0 ? requested : std::clamp(platform::usableProcessorCount(), 2u, 4u);
}

// The lines of one SMTP session as they arrive on its connection. A line
// that grows long before it ends goes on to the session in pieces as they
// come, so that the session keeps (and charges) or only counts it, and the
// reader holds little more than one read.
class LineReader {
public:
    LineReader(QuarnConnectionIO& connection, QuarnSMTPSession& session, const QuarnSMTPSessionLimits& limits)
        : connection_(connection), session_(session), limits_(limits) {}

    // A line already received, without waiting for more; see nextLine.
    std::optional<std::string_view> bufferedLine() { return lines_.nextLine(); }

    // Absent once the client has ended the stream and every line was read.
    // A line stays valid until the reader is next used.
    // Throws QuarnIOError: a failed receive, timeout (a line not complete in
    // time) or an over-long line.
    asio::awaitable<std::optional<std::string_view>> nextLine() {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + limits_.lineTimeout;
        for (;;) {
            if (std::optional<std::string_view> line = lines_.nextLine()) {
                co_return line;
            }
            if (std::optional<std::string_view> piece = lines_.takeUnendedPiece()) {
                session_.handleUnendedPiece(*piece);
            }
            const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
            if (left <= 0) {
                throw QuarnIOError::timeout();
            }
            std::optional<platform::Bytes> chunk = co_await connection_.receiveChunk(kSMTPReceiveChunkBytes, left);
            if (!chunk) {
                last_ = lines_.finish();
                co_return last_;
            }
            if (!lines_.append(*chunk)) {
                throw QuarnIOError::payloadTooLarge();
            }
        }
    }

private:
    QuarnConnectionIO& connection_;
    QuarnSMTPSession& session_;
    const QuarnSMTPSessionLimits& limits_;
    QuarnSMTPLineBuffer lines_;
    std::optional<std::string> last_; // what followed the last line end, once the client ended
};

// Sent from the caller's text, which outlives the send: no copy of it.
asio::awaitable<void> reply(QuarnConnectionIO& connection, std::string_view text) {
    co_await connection.send(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

} // namespace

QuarnSMTPMailCatcher::QuarnSMTPMailCatcher(QuarnSMTPSessionLimits limits, unsigned sessionThreads)
    : collector_(std::string(ProductIdentity::reverseDNSPrefix) + "smtp.worker", sessionThreadCount(sessionThreads),
                 "SMTP Port"),
      limits_(limits), dataBudget_(std::make_shared<QuarnSMTPDataBudget>(limits.messageDataBudget)) {}

void QuarnSMTPMailCatcher::setCallbacks(EmailCallback onEmailCaught, StatusCallback onStatusChanged) {
    collector_.setCallbacks(std::move(onEmailCaught), std::move(onStatusChanged));
}

QuarnSMTPRuntimeStatus QuarnSMTPMailCatcher::currentStatus() const { return collector_.currentStatus(); }

void QuarnSMTPMailCatcher::start(std::uint16_t port) {
    collector_.start(port, [this](std::shared_ptr<QuarnConnectionIO> connection) {
        return runSession(std::move(connection));
    });
}

void QuarnSMTPMailCatcher::stop() { collector_.stop(); }

asio::awaitable<void> QuarnSMTPMailCatcher::runSession(std::shared_ptr<QuarnConnectionIO> connection) {
    try {
        co_await connection->start(kSMTPStartTimeoutSeconds);
    } catch (const std::exception&) {
        connection->cancel();
        co_return;
    }

    try {
        co_await reply(*connection, QuarnSMTPSession::greeting());
        QuarnSMTPSession session(dataBudget_);
        LineReader reader(*connection, session, limits_);
        for (;;) {
            // Lines already received are taken without a trip through the
            // loop; only an empty buffer waits.
            std::optional<std::string_view> line = reader.bufferedLine();
            if (!line && !(line = co_await reader.nextLine())) {
                break;
            }
            QuarnSMTPSession::Outcome outcome = session.handleLine(*line);
            if (outcome.email) {
                // The host's callbacks return before the reply is sent, and
                // the message is let go before it.
                collector_.deliver(*outcome.email);
                outcome.email.reset();
            }
            // A line inside a message has no reply.
            if (!outcome.reply.empty()) {
                co_await reply(*connection, outcome.reply);
            }
            if (outcome.closesSession) {
                break;
            }
        }
    } catch (const std::exception&) {
        // A failed receive or send, a line not complete in time or an
        // over-long line ends the session without a reply, as the catcher
        // never sends an error before it closes; a message not yet ended is
        // dropped.
    }
    connection->cancel();
}

} // namespace zentoquarn
