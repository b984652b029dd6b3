#pragma once

#include "Platform/OpenSSLHandles.hpp"
#include "Platform/TLSIdentity.hpp"

namespace asio::ssl {
class context;
} // namespace asio::ssl

namespace platform {

// A server connection (owned by the caller, for a TLS stream to take over)
// made from a ready context that holds `identity` under the options whose
// `context()` is `optionsContext` (`TLSServerOptions`). Each identity's
// context is built once for each of the library contexts that threads making
// connections are given in turn, and shared by all connections made on those
// threads, so a connection costs no certificate or key work of its own and
// threads do not contend for OpenSSL's shared state. Null when none can be
// made.
SSL* newTLSServerConnection(asio::ssl::context& optionsContext, const TLSIdentity& identity);

} // namespace platform
