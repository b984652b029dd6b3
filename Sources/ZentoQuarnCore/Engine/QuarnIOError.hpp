#pragma once

#include <stdexcept>
#include <string>

namespace zentoquarn {

// The errors of one network connection. The connection wrapper raises the
// first, third and fourth kinds; the protocol code built on it raises the
// invalid-HTTP and payload-too-large kinds. Texts are English only.
class QuarnIOError : public std::runtime_error {
public:
    enum class Kind { connectionFailed, invalidHTTP, connectionClosed, timeout, payloadTooLarge };

    static QuarnIOError connectionFailed(std::string reason);
    static QuarnIOError invalidHTTP(std::string reason);
    static QuarnIOError connectionClosed();
    static QuarnIOError timeout();
    static QuarnIOError payloadTooLarge();

    Kind kind() const { return kind_; }
    // The platform's text for connectionFailed, the parser's for invalidHTTP, else empty.
    const std::string& payload() const { return payload_; }

    bool operator==(const QuarnIOError& other) const { return kind_ == other.kind_ && payload_ == other.payload_; }

private:
    QuarnIOError(Kind kind, std::string payload);

    Kind kind_;
    std::string payload_;
};

} // namespace zentoquarn
