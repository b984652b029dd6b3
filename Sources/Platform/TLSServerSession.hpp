#pragma once

#include "Platform/Bytes.hpp"
#include "Platform/TLSIdentity.hpp"

#include <memory>
#include <optional>
#include <string>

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
    friend class TLSServerSession;
    std::string protocol_;
    SSL_CTX* context_;
};

// One server-side TLS connection worked through memory buffers, so the bytes
// travel over whatever transport the caller owns: the caller feeds what the
// peer sent, and sends what `takeOutgoing` hands back. Not thread-safe.
class TLSServerSession {
public:
    enum class Progress { done, needsInput, failed };

    // Absent when the identity cannot be installed.
    static std::optional<TLSServerSession> make(const TLSServerOptions& options, const TLSIdentity& identity);

    TLSServerSession(TLSServerSession&&) noexcept;
    TLSServerSession& operator=(TLSServerSession&&) noexcept;
    ~TLSServerSession();

    void feed(const Bytes& incoming);
    // Bytes to send to the peer now (handshake records, alerts, application data).
    Bytes takeOutgoing();

    // Advances the handshake as far as the fed bytes allow.
    Progress handshake();
    // Decrypts up to `maxBytes`: the bytes, an empty buffer when more input is
    // needed, absent once the peer closed the session. Throws std::runtime_error
    // on a protocol failure.
    std::optional<Bytes> read(std::size_t maxBytes);
    // Encrypts all of `data` into the outgoing buffer. Throws std::runtime_error.
    void write(const Bytes& data);

    // OpenSSL's text for the last failure.
    const std::string& lastError() const { return lastError_; }
    // The protocol chosen through ALPN, empty when none.
    std::string selectedApplicationProtocol() const;

private:
    explicit TLSServerSession(SSL* ssl);
    SSL* ssl_ = nullptr;
    std::string lastError_;
};

} // namespace platform
