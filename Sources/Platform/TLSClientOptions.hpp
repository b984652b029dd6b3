#pragma once

#include "Platform/OpenSSLHandles.hpp"
#include "Platform/X509Certificate.hpp"

#include <memory>
#include <string>
#include <vector>

namespace asio::ssl {
class context;
} // namespace asio::ssl

namespace platform {

// The settings every client-side TLS connection shares: TLS 1.2 and later,
// one application protocol asked for, and what the peer certificate must
// chain to. Loading the system's store costs a few milliseconds, so one
// instance serves many connections; it is safe to share across threads once
// made.
class TLSClientOptions {
public:
    enum class PeerCheck {
        // The system's certificate store (the default verify paths, or
        // SSL_CERT_FILE / SSL_CERT_DIR) or one of the anchors.
        systemStoreOrAnchors,
        // The anchors alone: the system's store is never consulted.
        onlyAnchors,
        // Nothing is checked (a handshake probe that only reports).
        none,
    };

    TLSClientOptions(std::string applicationProtocol, const std::vector<X509Certificate>& anchors,
                     PeerCheck check = PeerCheck::systemStoreOrAnchors);
    ~TLSClientOptions();
    TLSClientOptions(const TLSClientOptions&) = delete;
    TLSClientOptions& operator=(const TLSClientOptions&) = delete;

    // The context TLS streams (`Platform/TLSSocketStream.hpp`, `Platform/TLSStream.hpp`) are made from.
    asio::ssl::context& context() const { return *context_; }

    // Sets who the peer of one connection made from `context()` must prove to
    // be: a host name (also sent as the server name) or an IP address
    // (matched against the certificate's IP addresses). False when OpenSSL
    // cannot take the name.
    static bool prepare(SSL* connection, const std::string& peerName);

private:
    // Streams need a mutable context, though nothing changes it after construction.
    std::unique_ptr<asio::ssl::context> context_;
};

} // namespace platform
