#pragma once

// The TLS stream every connection of the program uses, and the one door to
// Asio's TLS layer: code above the platform layer includes this header,
// never <asio/ssl/...> or OpenSSL's own headers (the build refuses those), and
// hands the stream's `native_handle()` only to the platform's TLS functions
// (`newTLSServerConnection`, `TLSClientOptions::prepare`,
// `tlsFailureText`, `peerVerificationFailure`).

#include <asio/ssl/context.hpp>
#include <asio/ssl/error.hpp>
#include <asio/ssl/stream.hpp>

namespace platform {

// TLS over `Next` (a socket, or a stream that first replays bytes already
// read), made from the context of `TLSServerOptions` or `TLSClientOptions`.
template <typename Next>
using TLSStream = asio::ssl::stream<Next>;

// Asio has OpenSSL free a connection's record buffers whenever they empty, so
// a keep-alive connection allocated and freed both (about 17 KB each) for
// every request it read and answered. Kept, they cost a connection about
// 34 KB for as long as it is open.
template <typename Next>
void keepRecordBuffers(TLSStream<Next>& stream) {
    SSL_clear_mode(stream.native_handle(), SSL_MODE_RELEASE_BUFFERS);
}

} // namespace platform
