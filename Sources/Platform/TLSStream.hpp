#pragma once

// Asio's TLS stream, for a one-off client such as a probe, and the one door to
// Asio's TLS layer: code above the platform layer includes this header,
// never <asio/ssl/...> or OpenSSL's own headers (the build refuses those), and
// hands the stream's `native_handle()` only to the platform's TLS functions
// (`TLSClientOptions::prepare`, `tlsFailureText`, `peerVerificationFailure`).
// The servers' connections use `TLSSocketStream` instead.

#include <asio/ssl/context.hpp>
#include <asio/ssl/error.hpp>
#include <asio/ssl/stream.hpp>

namespace platform {

// TLS over `Next` (a socket), made from the context of `TLSClientOptions`.
template <typename Next>
using TLSStream = asio::ssl::stream<Next>;

} // namespace platform
