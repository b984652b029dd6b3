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

constexpr double kConnectionStartTimeoutSeconds = 10;
constexpr std::size_t kReceiveChunkBytes = 65536;

// By default two to four threads, after the processors the catcher may run on:
// mail arrives in bursts far below what one thread can take.
unsigned sessionThreadCount(unsigned requested) {
    return requested != 0 ? requested : std::clamp(platform::usableProcessorCount(), 2u, 4u);
}

// The lines of one SMTP session as they arrive on its connection.
class LineReader {
public:
    LineReader(QuarnConnectionIO& connection, std::chrono::milliseconds lineTimeout)
        : connection_(connection), lineTimeout_(lineTimeout) {}

    // Absent once the client has ended the stream and every line was read.
    // Throws QuarnIOError (a failed receive, a line not complete in time, an
    // over-long line).
    asio::awaitable<std::optional<std::string>> nextLine() {
        const auto deadline = std::chrono::steady_clock::now() + lineTimeout_;
        for (;;) {
            if (std::optional<std::string> line = lines_.nextLine()) {
                co_return line;
            }
            const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) {
                throw QuarnIOError::timeout();
            }
            std::optional<platform::Bytes> chunk = co_await connection_.receiveChunk(kReceiveChunkBytes, left);
            if (!chunk) {
                co_return lines_.finish();
            }
            if (!lines_.append(*chunk)) {
                throw QuarnIOError::payloadTooLarge();
            }
        }
    }

private:
    QuarnConnectionIO& connection_;
    std::chrono::milliseconds lineTimeout_;
    QuarnSMTPLineBuffer lines_;
};

asio::awaitable<void> reply(QuarnConnectionIO& connection, std::string_view text) {
    co_await connection.send(platform::bytesFromString(text));
}

} // namespace

QuarnSMTPMailCatcher::QuarnSMTPMailCatcher(std::chrono::milliseconds lineTimeout, unsigned sessionThreads)
    : collector_(std::string(ProductIdentity::reverseDNSPrefix) + "smtp.worker", sessionThreadCount(sessionThreads),
                 "SMTP Port"),
      lineTimeout_(lineTimeout) {}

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
        co_await connection->start(kConnectionStartTimeoutSeconds);
    } catch (const std::exception&) {
        connection->cancel();
        co_return;
    }

    try {
        co_await reply(*connection, QuarnSMTPSession::greeting());
        QuarnSMTPSession session;
        LineReader reader(*connection, lineTimeout_);
        while (std::optional<std::string> line = co_await reader.nextLine()) {
            QuarnSMTPSession::Outcome outcome = session.handleLine(*line);
            if (outcome.email) {
                // The host's callbacks return before the reply is sent, and
                // the message is let go before it.
                collector_.deliver(*outcome.email);
                outcome.email.reset();
            }
            co_await reply(*connection, outcome.reply);
            if (outcome.closesSession) {
                break;
            }
        }
    } catch (const std::exception&) {
        // A failed receive or send, an idle client or an over-long line ends
        // the session without a reply; a message not yet ended is dropped.
    }
    connection->cancel();
}

} // namespace zentoquarn
