#pragma once

// Asio's TLS stream and error codes, and the one door to Asio's TLS layer:
// code above the platform layer includes this header (or
// `Platform/TLSSocketStream.hpp`, which includes it), never <asio/ssl/...> or
// OpenSSL's own headers (the build refuses those), and hands a stream's
// `native_handle()` only to the platform's TLS functions
// (`TLSClientOptions::prepare`, `tlsFailureText`, `peerVerificationFailure`).
// Asio's stream serves one-off clients such as a probe; the servers'
// connections use `TLSSocketStream`, whose errors are Asio's.

#include <asio/ssl/context.hpp>
#include <asio/ssl/error.hpp>
#include <asio/ssl/stream.hpp>

namespace platform {

// TLS over `Next` (a socket), made from the context of `TLSClientOptions`.
template <typename Next>
using TLSStream = asio::ssl::stream<Next>;

} // namespace platform
