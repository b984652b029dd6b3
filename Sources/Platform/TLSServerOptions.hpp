#pragma once

#include "Platform/OpenSSLHandles.hpp"
#include "Platform/TLSIdentity.hpp"

#include <memory>
#include <string>

namespace asio::ssl {
class context;
} // namespace asio::ssl

namespace platform {

// The settings every server-side TLS connection shares: TLS 1.2 and later and
// the one application protocol offered. The identity is chosen per
// connection by the caller before the handshake (`prepare`), and nothing in
// OpenSSL may switch it afterwards (no server-name callback is installed).
class TLSServerOptions {
public:
    // `applicationProtocol` is the only protocol offered through ALPN; a
    // client that offers others only gets no protocol chosen.
    explicit TLSServerOptions(std::string applicationProtocol);
    ~TLSServerOptions();
    TLSServerOptions(const TLSServerOptions&) = delete;
    TLSServerOptions& operator=(const TLSServerOptions&) = delete;

    const std::string& applicationProtocol() const { return protocol_; }
    // The context TLS streams (`Platform/TLSSocketStream.hpp`) are made from; safe
    // to share across threads.
    asio::ssl::context& context() { return *context_; }

    // Installs `identity` on one connection made from `context()`; false when
    // it cannot be installed.
    static bool prepare(SSL* connection, const TLSIdentity& identity);

private:
    std::string protocol_;
    std::unique_ptr<asio::ssl::context> context_;
};

} // namespace platform
