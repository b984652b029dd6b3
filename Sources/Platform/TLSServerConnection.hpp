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
// context is built once and shared by all its connections, so a connection
// costs no certificate or key work of its own. Null when none can be made.
SSL* newTLSServerConnection(asio::ssl::context& optionsContext, const TLSIdentity& identity);

} // namespace platform
