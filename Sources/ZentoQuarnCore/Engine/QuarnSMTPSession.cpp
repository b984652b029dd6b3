#include "ZentoQuarnCore/Engine/QuarnSMTPSession.hpp"

#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoQuarnCore/Engine/QuarnMailDecoding.hpp"

#include <algorithm>
#include <utility>

namespace zentoquarn {

namespace {

// Consumed bytes at the front of the line buffer are dropped once they pass this.
constexpr std::size_t kCompactionThreshold = 65536;

constexpr std::string_view kMessageCaughtReply = "250 2.0.0 OK: Message caught by ZentoQuarn\r\n";
constexpr std::string_view kMessageTooLargeReply = "552 5.3.4 Message size exceeds fixed maximum message size\r\n";
// A message that does not fit the memory all sessions share now; the client
// may try again later (RFC 5321 section 4.2.2, RFC 3463 code 4.3.1).
constexpr std::string_view kInsufficientStorageReply = "452 4.3.1 Insufficient system storage\r\n";
// The budget is charged in steps of this many bytes, so that the counter
// shared by all sessions moves once in a while, not for every line.
constexpr std::uint64_t kBudgetGrain = 65'536;

// The longest command lines SMTP allows, in octets with their CR LF: 512
// for a command (RFC 5321 section 4.5.3.1.4); MAIL FROM grows by what its
// parameters of the extensions advertised may add (SIZE 26, RFC 1870; BODY
// 16, RFC 6152; AUTH 500, RFC 4954 section 5); and an AUTH line or a
// response of the exchange, 12,288 (RFC 4954 section 4). Lines are measured
// without their end, whether CR LF or a bare LF.
constexpr std::size_t kLineEndOctets = 2;
constexpr std::size_t kCommandLineOctets = 512;
constexpr std::size_t kMailFromLineOctets = kCommandLineOctets + 26 + 16 + 500;
constexpr std::size_t kAuthLineOctets = 12'288;
// A longer command line is only counted, and refused when it ends (RFC 5321
// section 4.5.3.1.10; RFC 3463 code 5.5.2, syntax error).
constexpr std::string_view kLineTooLongReply = "500 5.5.2 Line too long\r\n";
constexpr std::string_view kAuthLineTooLongReply = "500 5.5.6 Authentication Exchange line is too long\r\n";

std::size_t longestCommandText(std::string_view uppercasedCommand) {
    if (uppercasedCommand.starts_with("AUTH")) return kAuthLineOctets - kLineEndOctets;
    if (uppercasedCommand.starts_with("MAIL FROM:")) return kMailFromLineOctets - kLineEndOctets;
    return kCommandLineOctets - kLineEndOctets;
}

// A line of a message joined from pieces is read as Latin-1 when it is not
// UTF-8, as a whole line is: widened in place, from its end, into the room
// `widenedSize` leaves.
void widenLatin1InPlace(std::string& data, std::size_t lineStart, std::size_t widenedSize) {
    std::size_t from = data.size();
    data.resize(widenedSize);
    std::size_t to = widenedSize;
    while (from > lineStart) {
        const auto byte = static_cast<unsigned char>(data[--from]);
        if (byte < 0x80) {
            data[--to] = static_cast<char>(byte);
        } else {
            data[--to] = static_cast<char>(0x80 | (byte & 0x3F));
            data[--to] = static_cast<char>(0xC0 | (byte >> 6));
        }
    }
}

std::string asciiUppercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return out;
}

// The SIZE parameter of a MAIL FROM argument (RFC 1870), when it is a number.
std::optional<std::uint64_t> declaredSize(std::string_view argument) {
    const std::vector<std::string_view> words = platform::splitDroppingEmpty(argument, " ");
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (asciiUppercased(words[i].substr(0, 5)) == "SIZE=") {
            return platform::parseDecimalSaturating(words[i].substr(5));
        }
    }
    return std::nullopt;
}

} // namespace

bool QuarnSMTPLineBuffer::append(std::span<const std::uint8_t> bytes) {
    compact();
    buffer_.append(bytes.begin(), bytes.end());
    return taken_ + (buffer_.size() - start_) <= maxUnreadBytes;
}

std::optional<std::string_view> QuarnSMTPLineBuffer::nextLine() {
    // The lines read before are let go only now: the last one may still be in use.
    compact();
    const std::size_t lineFeed = buffer_.find('\n', scanned_);
    if (lineFeed == std::string::npos) {
        scanned_ = buffer_.size();
        return std::nullopt;
    }
    std::size_t end = lineFeed;
    if (end > start_ && buffer_[end - 1] == '\r') {
        --end;
    }
    std::string_view line(buffer_.data() + start_, end - start_);
    if (lineBegun_) {
        // The rest of a line taken in pieces; its reader joins and reads it.
        lineBegun_ = false;
        taken_ = 0;
    } else if (!platform::isValidUTF8(line)) {
        converted_ = platform::latin1ToUTF8(line);
        line = converted_;
    }
    start_ = scanned_ = lineFeed + 1;
    return line;
}

std::optional<std::string_view> QuarnSMTPLineBuffer::takeUnendedPiece() {
    // Only once nextLine has found no line end in what is held.
    if (scanned_ != buffer_.size() || buffer_.size() - start_ < pieceBytes_) {
        return std::nullopt;
    }
    std::size_t end = buffer_.size();
    if (buffer_[end - 1] == '\r') {
        --end;
    }
    const std::string_view piece(buffer_.data() + start_, end - start_);
    taken_ += piece.size();
    lineBegun_ = true;
    start_ = end;
    return piece;
}

std::optional<std::string> QuarnSMTPLineBuffer::finish() {
    if (start_ == buffer_.size() && !lineBegun_) {
        return std::nullopt;
    }
    std::string_view rest(buffer_.data() + start_, buffer_.size() - start_);
    std::string last;
    if (lineBegun_) {
        // The end of a line taken in pieces, as received, like nextLine's.
        while (rest.ends_with('\r')) rest.remove_suffix(1);
        last = rest;
    } else if (platform::isValidUTF8(rest)) {
        last = platform::trimmedOf(rest, "\r\n");
    }
    buffer_.clear();
    start_ = scanned_ = taken_ = 0;
    lineBegun_ = false;
    return last;
}

void QuarnSMTPLineBuffer::compact() {
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = scanned_ = 0;
    } else if (start_ > kCompactionThreshold) {
        buffer_.erase(0, start_);
        scanned_ -= start_;
        start_ = 0;
    }
}

bool QuarnSMTPDataBudget::take(std::uint64_t bytes) {
    std::uint64_t current = held_.load(std::memory_order_relaxed);
    do {
        if (bytes > limit_ || current > limit_ - bytes) return false;
    } while (!held_.compare_exchange_weak(current, current + bytes, std::memory_order_relaxed));
    return true;
}

std::string QuarnSMTPSession::greeting() {
    return "220 " + std::string(hostName) + " ESMTP ZentoQuarn Mail Catcher\r\n";
}

QuarnSMTPSession::Outcome QuarnSMTPSession::handleLine(std::string_view line) {
    Outcome outcome;
    const bool endsPieces = std::exchange(lineOpen_, false);
    if (!inData_) {
        if (!endsPieces) {
            outcome.reply = answerCommand(line, line.size(), outcome);
            return outcome;
        }
        // A command line that came in pieces: whole again when it is short
        // enough to be answered, else only its head, to tell what it was.
        std::size_t length = std::exchange(openLineBytes_, 0) + line.size();
        std::string command = std::exchange(commandHead_, std::string());
        if (command.size() + line.size() == length) {
            command.append(line);
            // Measured as read, as a whole line is.
            if (!platform::isValidUTF8(command)) command = platform::latin1ToUTF8(command);
            length = command.size();
        }
        outcome.reply = answerCommand(command, length, outcome);
        return outcome;
    }
    if (endsPieces) {
        appendDataBytes(line);
        endDataLine(false);
        return outcome;
    }
    if (line != ".") {
        beginDataLine(line);
        endDataLine(true);
        return outcome;
    }
    // The end of the message: caught, or refused when it grew too large or
    // found no room.
    if (oversized_) {
        outcome.reply = kMessageTooLargeReply;
    } else if (overBudget_) {
        outcome.reply = kInsufficientStorageReply;
    } else {
        dataLineCount_ = 0;
        // The message moves into the email: it is held once.
        outcome.email = QuarnMailDecoding::parseMIMEConsuming(std::exchange(data_, std::string()), envelopeFrom_,
                                                              envelopeTo_);
        outcome.reply = kMessageCaughtReply;
    }
    clearData();
    envelopeFrom_.clear();
    envelopeTo_.clear();
    inData_ = false;
    return outcome;
}

void QuarnSMTPSession::handleUnendedPiece(std::string_view piece) {
    if (!inData_) {
        // Kept only as far as the longest command line may go, and counted.
        const std::size_t room = kAuthLineOctets - std::min(commandHead_.size(), kAuthLineOctets);
        commandHead_.append(piece.substr(0, std::min(room, piece.size())));
        openLineBytes_ += piece.size();
    } else if (!lineOpen_) {
        beginDataLine(piece);
    } else {
        appendDataBytes(piece);
    }
    lineOpen_ = true;
}

void QuarnSMTPSession::beginDataLine(std::string_view head) {
    // The client doubled a leading dot (dot stuffing).
    const std::string_view stored = head.starts_with("..") ? head.substr(1) : head;
    if (dataLineCount_ > 0) {
        appendDataBytes("\r\n");
    }
    lineStart_ = data_.size();
    appendDataBytes(stored);
}

void QuarnSMTPSession::appendDataBytes(std::string_view bytes) {
    if (oversized_ || overBudget_) {
        return;
    }
    // The size as sent counts every line's CR LF, the last one's too.
    const std::size_t needed = data_.size() + bytes.size();
    if (needed + kLineEndOctets > maxMessageBytes) {
        dropData(oversized_);
        return;
    }
    if (reserveData(needed)) {
        data_.append(bytes);
    }
}

void QuarnSMTPSession::endDataLine(bool wholeLine) {
    if (oversized_ || overBudget_) {
        return;
    }
    if (!wholeLine) {
        const std::string_view line = std::string_view(data_).substr(lineStart_);
        if (!platform::isValidUTF8(line)) {
            // Each byte from 0x80 on becomes two.
            const auto highBytes = static_cast<std::size_t>(
                std::count_if(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
            const std::size_t needed = data_.size() + highBytes;
            if (needed + kLineEndOctets > maxMessageBytes) {
                dropData(oversized_);
                return;
            }
            if (!reserveData(needed)) {
                return;
            }
            widenLatin1InPlace(data_, lineStart_, needed);
        }
    }
    ++dataLineCount_;
}

bool QuarnSMTPSession::reserveData(std::size_t needed) {
    if (needed <= data_.capacity()) {
        return true;
    }
    // Grown by doubling as usual, but never past what a message may hold.
    // While it grows the old buffer is held beside the new one: both are
    // charged until the old one is let go.
    const std::size_t capacity = std::min(std::max(needed, 2 * data_.capacity()), maxMessageBytes);
    if (!charge(data_.capacity() + capacity)) {
        dropData(overBudget_);
        return false;
    }
    data_.reserve(capacity);
    charge(capacity);
    return true;
}

void QuarnSMTPSession::dropData(bool& reason) {
    // What was kept is let go at once; the rest of the message is only counted off.
    reason = true;
    std::string().swap(data_);
    charge(0);
}

bool QuarnSMTPSession::charge(std::size_t capacity) {
    if (!budget_) return true;
    const std::uint64_t wanted = (capacity + kBudgetGrain - 1) / kBudgetGrain * kBudgetGrain;
    if (wanted <= charged_) {
        budget_->giveBack(charged_ - wanted);
    } else if (!budget_->take(wanted - charged_)) {
        return false;
    }
    charged_ = wanted;
    return true;
}

void QuarnSMTPSession::clearData() {
    // Swapped out, not assigned: an assigned empty string keeps the old buffer.
    std::string().swap(data_);
    charge(0);
    dataLineCount_ = 0;
    oversized_ = false;
    overBudget_ = false;
}

// The reply to one line outside DATA, and what it does to the session.
// Matching is on the upper-cased line; arguments come from the line as sent.
std::string QuarnSMTPSession::answerCommand(std::string_view line, std::size_t length, Outcome& outcome) {
    const std::string host(hostName);

    // A response too long ends the exchange (RFC 4954 section 4).
    if (authStep_ != AuthStep::none && length > kAuthLineOctets - kLineEndOctets) {
        authStep_ = AuthStep::none;
        return std::string(kAuthLineTooLongReply);
    }
    // The credentials are never looked at: any login is accepted.
    if (authStep_ == AuthStep::awaitingPassword) {
        authStep_ = AuthStep::none;
        return "235 2.7.0 Authentication successful\r\n";
    }
    if (authStep_ == AuthStep::awaitingUserName) {
        authStep_ = AuthStep::awaitingPassword;
        return "334 UGFzc3dvcmQ6\r\n";
    }

    const std::string command = asciiUppercased(line);
    if (length > longestCommandText(command)) {
        return std::string(kLineTooLongReply);
    }
    if (command.starts_with("EHLO")) {
        return "250-" + host + "\r\n250-SIZE " + std::to_string(maxMessageBytes) +
               "\r\n250-8BITMIME\r\n250-AUTH PLAIN LOGIN\r\n250 OK\r\n";
    }
    if (command.starts_with("HELO")) {
        return "250 " + host + "\r\n";
    }
    if (command.starts_with("AUTH LOGIN")) {
        const bool hasUserName = platform::splitDroppingEmpty(line, " ").size() > 2;
        authStep_ = hasUserName ? AuthStep::awaitingPassword : AuthStep::awaitingUserName;
        return hasUserName ? "334 UGFzc3dvcmQ6\r\n" : "334 VXNlcm5hbWU6\r\n";
    }
    if (command.starts_with("AUTH PLAIN")) {
        return "235 2.7.0 Authentication successful\r\n";
    }
    if (command.starts_with("MAIL FROM:")) {
        const std::string_view argument = line.substr(10);
        // A message announced larger than the limit is refused before it is sent.
        if (const auto size = declaredSize(argument); size && *size > maxMessageBytes) {
            return std::string(kMessageTooLargeReply);
        }
        envelopeFrom_ = QuarnMailDecoding::extractAngleAddress(argument);
        return "250 2.1.0 OK\r\n";
    }
    if (command.starts_with("RCPT TO:")) {
        std::string recipient = QuarnMailDecoding::extractAngleAddress(line.substr(8));
        if (!recipient.empty()) {
            envelopeTo_.push_back(std::move(recipient));
        }
        return "250 2.1.5 OK\r\n";
    }
    if (command == "DATA") {
        clearData();
        inData_ = true;
        return "354 End data with <CR><LF>.<CR><LF>\r\n";
    }
    if (command == "RSET") {
        envelopeFrom_.clear();
        envelopeTo_.clear();
        clearData();
        return "250 2.0.0 Reset OK\r\n";
    }
    if (command == "NOOP") {
        return "250 2.0.0 OK\r\n";
    }
    if (command == "QUIT") {
        outcome.closesSession = true;
        return "221 2.0.0 Bye\r\n";
    }
    return "250 OK\r\n";
}

} // namespace zentoquarn
