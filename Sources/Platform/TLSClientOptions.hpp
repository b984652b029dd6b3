#pragma once

#include "Platform/X509Certificate.hpp"

#include <asio/ssl/context.hpp>

#include <string>
#include <vector>

namespace platform {

// The settings every client-side TLS connection shares: TLS 1.2 and later,
// one application protocol asked for, and a peer certificate that must chain
// to the system's certificate store (the default verify paths, or
// SSL_CERT_FILE / SSL_CERT_DIR) or to one of `extraAnchors`. Loading the
// store costs a few milliseconds, so one instance serves many connections;
// it is safe to share across threads once made.
class TLSClientOptions {
public:
    TLSClientOptions(std::string applicationProtocol, const std::vector<X509Certificate>& extraAnchors);
    TLSClientOptions(const TLSClientOptions&) = delete;
    TLSClientOptions& operator=(const TLSClientOptions&) = delete;

    asio::ssl::context& context() const { return context_; }

    // Sets who the peer of one connection made from `context()` must prove to
    // be: a host name (also sent as the server name) or an IP address
    // (matched against the certificate's IP addresses). False when OpenSSL
    // cannot take the name.
    static bool prepare(SSL* connection, const std::string& peerName);

private:
    // Streams need a mutable context, though nothing changes it after construction.
    mutable asio::ssl::context context_;
};

} // namespace platform
