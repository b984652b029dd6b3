#include "ZentoQuarnCore/Engine/QuarnIOError.hpp"

#include <utility>

namespace zentoquarn {

namespace {

std::string describe(QuarnIOError::Kind kind, const std::string& payload) {
    switch (kind) {
    case QuarnIOError::Kind::connectionFailed:
        return "Connection failed: " + payload;
    case QuarnIOError::Kind::invalidHTTP:
        return "Invalid HTTP message: " + payload;
    case QuarnIOError::Kind::connectionClosed:
        return "Connection closed.";
    case QuarnIOError::Kind::timeout:
        return "Network operation timed out.";
    case QuarnIOError::Kind::payloadTooLarge:
        return "HTTP payload exceeded safety limit.";
    }
    return {};
}

} // namespace

QuarnIOError::QuarnIOError(Kind kind, std::string payload)
    : std::runtime_error(describe(kind, payload)), kind_(kind), payload_(std::move(payload)) {}

QuarnIOError QuarnIOError::connectionFailed(std::string reason) { return {Kind::connectionFailed, std::move(reason)}; }
QuarnIOError QuarnIOError::invalidHTTP(std::string reason) { return {Kind::invalidHTTP, std::move(reason)}; }
QuarnIOError QuarnIOError::connectionClosed() { return {Kind::connectionClosed, {}}; }
QuarnIOError QuarnIOError::timeout() { return {Kind::timeout, {}}; }
QuarnIOError QuarnIOError::payloadTooLarge() { return {Kind::payloadTooLarge, {}}; }

} // namespace zentoquarn
