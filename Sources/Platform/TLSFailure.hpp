#pragma once

#include "Platform/OpenSSLHandles.hpp"

#include <asio/error_code.hpp>

#include <optional>
#include <string>

namespace platform {

// The text of a failed TLS operation on `connection`: OpenSSL's own text for
// a TLS failure (for a peer certificate that did not verify, also the reason
// it was refused), the system's for any other error.
std::string tlsFailureText(SSL* connection, const asio::error_code& error);

// Why the peer certificate of `connection` was refused (OpenSSL's text, such
// as "certificate has expired"); absent when it was not refused.
std::optional<std::string> peerVerificationFailure(SSL* connection);

} // namespace platform
