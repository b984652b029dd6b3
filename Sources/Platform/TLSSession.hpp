#pragma once

#include "Platform/Bytes.hpp"
#include "Platform/TLSIdentity.hpp"
#include "Platform/X509Certificate.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <openssl/types.h>

namespace platform {

// The settings every server-side TLS connection shares: TLS 1.2 and later and
// the one application protocol offered. The identity is chosen per
// connection by the caller before the handshake, and nothing in OpenSSL may
// switch it afterwards (no server-name callback is installed).
class TLSServerOptions {
public:
    // `applicationProtocol` is the only protocol offered through ALPN; a
    // client that offers others only gets no protocol chosen.
    explicit TLSServerOptions(std::string applicationProtocol);
    ~TLSServerOptions();
    TLSServerOptions(const TLSServerOptions&) = delete;
    TLSServerOptions& operator=(const TLSServerOptions&) = delete;

    const std::string& applicationProtocol() const { return protocol_; }

private:
    friend class TLSSession;
    std::string protocol_;
    SSL_CTX* context_;
};

// The settings every client-side TLS connection shares: TLS 1.2 and later,
// one application protocol asked for, and a peer certificate that must chain
// to the system's certificate store (the default verify paths, or
// SSL_CERT_FILE / SSL_CERT_DIR) or to one of `extraAnchors`. Loading the
// store costs a few milliseconds, so one instance serves many connections;
// it is safe to share across threads once made.
class TLSClientOptions {
public:
    TLSClientOptions(std::string applicationProtocol, const std::vector<X509Certificate>& extraAnchors);
    ~TLSClientOptions();
    TLSClientOptions(const TLSClientOptions&) = delete;
    TLSClientOptions& operator=(const TLSClientOptions&) = delete;

private:
    friend class TLSSession;
    SSL_CTX* context_;
};

// One TLS connection, server or client side, worked through memory buffers,
// so the bytes travel over whatever transport the caller owns: the caller
// feeds what the peer sent, and sends what `takeOutgoing` hands back. Not
// thread-safe.
class TLSSession {
public:
    enum class Progress { done, needsInput, failed };

    // Absent when the identity cannot be installed.
    static std::optional<TLSSession> makeServer(const TLSServerOptions& options, const TLSIdentity& identity);
    // A client whose peer must prove to be `peerName`: a host name (also sent
    // as the server name) or an IP address (matched against the certificate's
    // IP addresses). Absent when OpenSSL cannot take the name.
    static std::optional<TLSSession> makeClient(const TLSClientOptions& options, const std::string& peerName);

    TLSSession(TLSSession&&) noexcept;
    TLSSession& operator=(TLSSession&&) noexcept;
    ~TLSSession();

    void feed(const Bytes& incoming);
    // Bytes to send to the peer now (handshake records, alerts, application data).
    Bytes takeOutgoing();

    // Advances the handshake as far as the fed bytes allow. A client's first
    // call produces its hello without any input.
    Progress handshake();
    // Decrypts up to `maxBytes`: the bytes, an empty buffer when more input is
    // needed, absent once the peer closed the session. Throws std::runtime_error
    // on a protocol failure.
    std::optional<Bytes> read(std::size_t maxBytes);
    // Encrypts all of `data` into the outgoing buffer. Throws std::runtime_error.
    void write(const Bytes& data);

    // OpenSSL's text for the last failure; for a peer certificate that did not
    // verify, also the reason it was refused.
    const std::string& lastError() const { return lastError_; }
    // The protocol chosen through ALPN, empty when none.
    std::string selectedApplicationProtocol() const;

private:
    explicit TLSSession(SSL* ssl);
    SSL* ssl_ = nullptr;
    std::string lastError_;
};

} // namespace platform
