#include "ZentoQuarnCore/Engine/QuarnSMTPMailCatcher.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "Platform/Bytes.hpp"
#include "Platform/ProcessorCount.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoQuarnCore/Engine/QuarnConnectionIO.hpp"
#include "ZentoQuarnCore/Engine/QuarnIOError.hpp"
#include "ZentoQuarnCore/Models/ProductIdentity.hpp"

namespace zentoquarn {

namespace {

constexpr double kConnectionStartTimeoutSeconds = 10;
constexpr std::size_t kReceiveChunkBytes = 65536;
// Only one line that has not ended yet is limited; a message may have any
// number of lines of any total size.
constexpr std::size_t kMaxUnreadBytes = 27262976;
// Consumed bytes at the front of the line buffer are dropped once they pass this.
constexpr std::size_t kCompactionThreshold = 65536;

std::string asciiUppercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return out;
}

// By default two to four threads, after the processors the catcher may run on:
// mail arrives in bursts far below what one thread can take.
unsigned sessionThreadCount(unsigned requested) {
    return requested != 0 ? requested : std::clamp(platform::usableProcessorCount(), 2u, 4u);
}

// The lines of one SMTP session. A line ends at LF, with or without CR before it.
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
            const std::size_t lineFeed = buffer_.find('\n', scanned_);
            if (lineFeed != std::string::npos) {
                std::size_t end = lineFeed;
                if (end > start_ && buffer_[end - 1] == '\r') {
                    --end;
                }
                const std::string_view raw(buffer_.data() + start_, end - start_);
                std::string line =
                    platform::isValidUTF8(raw) ? std::string(raw) : platform::latin1ToUTF8(raw);
                start_ = scanned_ = lineFeed + 1;
                compact();
                co_return line;
            }
            scanned_ = buffer_.size();

            const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) {
                throw QuarnIOError::timeout();
            }
            std::optional<platform::Bytes> chunk = co_await connection_.receiveChunk(kReceiveChunkBytes, left);
            if (!chunk) {
                if (start_ == buffer_.size()) {
                    co_return std::nullopt;
                }
                const std::string_view rest(buffer_.data() + start_, buffer_.size() - start_);
                std::string last(platform::isValidUTF8(rest) ? platform::trimmedOf(rest, "\r\n")
                                                             : "");
                start_ = scanned_ = buffer_.size();
                co_return last;
            }
            buffer_.append(chunk->begin(), chunk->end());
            if (buffer_.size() - start_ > kMaxUnreadBytes) {
                throw QuarnIOError::payloadTooLarge();
            }
        }
    }

private:
    void compact() {
        if (start_ == buffer_.size()) {
            buffer_.clear();
            start_ = scanned_ = 0;
        } else if (start_ > kCompactionThreshold) {
            buffer_.erase(0, start_);
            scanned_ -= start_;
            start_ = 0;
        }
    }

    QuarnConnectionIO& connection_;
    std::chrono::milliseconds lineTimeout_;
    std::string buffer_;
    std::size_t start_ = 0;   // first unread byte
    std::size_t scanned_ = 0; // no LF before this offset
};

asio::awaitable<void> reply(QuarnConnectionIO& connection, std::string_view text) {
    co_await connection.send(platform::bytesFromString(text));
}

constexpr std::string_view kMessageCaughtReply = "250 2.0.0 OK: Message caught by ZentoQuarn\r\n";

// What one session remembers between commands; owned by its coroutine.
struct SMTPSession {
    enum class AuthStep { none, awaitingUserName, awaitingPassword };

    std::string envelopeFrom;
    std::vector<std::string> envelopeTo;
    std::string data; // the message's lines so far, joined by CR LF
    bool inData = false;
    AuthStep authStep = AuthStep::none;

    void appendDataLine(std::string_view line) {
        if (dataLineCount++ > 0) {
            data += "\r\n";
        }
        // The client doubled a leading dot (dot stuffing).
        data.append(line.starts_with("..") ? line.substr(1) : line);
    }
    // Hands the message over, leaving the session without it.
    std::string takeData() {
        dataLineCount = 0;
        return std::exchange(data, std::string());
    }
    void clearData() { takeData(); }

private:
    std::size_t dataLineCount = 0;
};

enum class AfterReply { nothing, receiveData, closeSession };

// The reply to one line outside DATA, and what it does to the session.
// Matching is on the upper-cased line; arguments come from the line as sent.
std::string answerCommand(const std::string& line, SMTPSession& session, AfterReply& after) {
    using AuthStep = SMTPSession::AuthStep;
    const std::string hostName(QuarnSMTPMailCatcher::kHostName);

    // The credentials are never looked at: any login is accepted.
    if (session.authStep == AuthStep::awaitingPassword) {
        session.authStep = AuthStep::none;
        return "235 2.7.0 Authentication successful\r\n";
    }
    if (session.authStep == AuthStep::awaitingUserName) {
        session.authStep = AuthStep::awaitingPassword;
        return "334 UGFzc3dvcmQ6\r\n";
    }

    const std::string command = asciiUppercased(line);
    if (command.starts_with("EHLO")) {
        return "250-" + hostName +
               "\r\n250-SIZE 26214400\r\n250-8BITMIME\r\n250-AUTH PLAIN LOGIN\r\n250 OK\r\n";
    }
    if (command.starts_with("HELO")) {
        return "250 " + hostName + "\r\n";
    }
    if (command.starts_with("AUTH LOGIN")) {
        const bool hasUserName = platform::splitDroppingEmpty(line, " ").size() > 2;
        session.authStep = hasUserName ? AuthStep::awaitingPassword : AuthStep::awaitingUserName;
        return hasUserName ? "334 UGFzc3dvcmQ6\r\n" : "334 VXNlcm5hbWU6\r\n";
    }
    if (command.starts_with("AUTH PLAIN")) {
        return "235 2.7.0 Authentication successful\r\n";
    }
    if (command.starts_with("MAIL FROM:")) {
        session.envelopeFrom = QuarnMailDecoding::extractAngleAddress(std::string_view(line).substr(10));
        return "250 2.1.0 OK\r\n";
    }
    if (command.starts_with("RCPT TO:")) {
        std::string recipient = QuarnMailDecoding::extractAngleAddress(std::string_view(line).substr(8));
        if (!recipient.empty()) {
            session.envelopeTo.push_back(std::move(recipient));
        }
        return "250 2.1.5 OK\r\n";
    }
    if (command == "DATA") {
        session.clearData();
        after = AfterReply::receiveData;
        return "354 End data with <CR><LF>.<CR><LF>\r\n";
    }
    if (command == "RSET") {
        session.envelopeFrom.clear();
        session.envelopeTo.clear();
        session.clearData();
        return "250 2.0.0 Reset OK\r\n";
    }
    if (command == "NOOP") {
        return "250 2.0.0 OK\r\n";
    }
    if (command == "QUIT") {
        after = AfterReply::closeSession;
        return "221 2.0.0 Bye\r\n";
    }
    return "250 OK\r\n";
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
        const std::string greeting = "220 " + std::string(kHostName) + " ESMTP ZentoQuarn Mail Catcher\r\n";
        co_await reply(*connection, greeting);
        SMTPSession session;
        LineReader reader(*connection, lineTimeout_);
        while (std::optional<std::string> line = co_await reader.nextLine()) {
            if (session.inData) {
                if (*line == ".") {
                    {
                        // The message moves into the email: it is held once,
                        // and let go before the reply is sent.
                        const CaughtDevEmail email = QuarnMailDecoding::parseMIMEConsuming(
                            session.takeData(), session.envelopeFrom, session.envelopeTo);
                        collector_.deliver(email);
                    }
                    co_await reply(*connection, kMessageCaughtReply);
                    session.envelopeFrom.clear();
                    session.envelopeTo.clear();
                    session.inData = false;
                } else {
                    session.appendDataLine(*line);
                }
                continue;
            }
            AfterReply after = AfterReply::nothing;
            const std::string response = answerCommand(*line, session, after);
            co_await reply(*connection, response);
            if (after == AfterReply::receiveData) {
                session.inData = true;
            } else if (after == AfterReply::closeSession) {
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
