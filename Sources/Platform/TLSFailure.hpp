#pragma once

#include <asio/error_code.hpp>

#include <openssl/types.h>

#include <string>

namespace platform {

// The text of a failed TLS operation on `connection`: OpenSSL's own text for
// a TLS failure (for a peer certificate that did not verify, also the reason
// it was refused), the system's for any other error.
std::string tlsFailureText(SSL* connection, const asio::error_code& error);

} // namespace platform
