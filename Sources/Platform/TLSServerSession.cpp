#include "Platform/TLSServerSession.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <stdexcept>
#include <utility>

namespace platform {

namespace {

std::string takeOpenSSLError(const char* fallback) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return fallback;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// Chooses our one protocol when the client offers it; otherwise the
// handshake goes on without one.
int selectProtocol(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* offered,
                   unsigned int offeredLength, void* argument) {
    const auto* protocol = static_cast<const std::string*>(argument);
    unsigned int at = 0;
    while (at < offeredLength) {
        const unsigned int length = offered[at];
        if (at + 1 + length > offeredLength) break;
        if (length == protocol->size() && protocol->compare(0, length, reinterpret_cast<const char*>(offered + at + 1),
                                                            length) == 0) {
            *out = offered + at + 1;
            *outLength = static_cast<unsigned char>(length);
            return SSL_TLSEXT_ERR_OK;
        }
        at += 1 + length;
    }
    return SSL_TLSEXT_ERR_NOACK;
}

} // namespace

TLSServerOptions::TLSServerOptions(std::string applicationProtocol)
    : protocol_(std::move(applicationProtocol)), context_(SSL_CTX_new(TLS_server_method())) {
    if (context_ == nullptr) throw std::runtime_error(takeOpenSSLError("cannot create a TLS context"));
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    SSL_CTX_set_alpn_select_cb(context_, selectProtocol, &protocol_);
}

TLSServerOptions::~TLSServerOptions() { SSL_CTX_free(context_); }

std::optional<TLSServerSession> TLSServerSession::make(const TLSServerOptions& options, const TLSIdentity& identity) {
    SSL* ssl = SSL_new(options.context_);
    if (ssl == nullptr) return std::nullopt;
    TLSServerSession session(ssl);
    if (!identity.applyTo(ssl)) return std::nullopt;
    SSL_set_bio(ssl, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    SSL_set_accept_state(ssl);
    return session;
}

TLSServerSession::TLSServerSession(SSL* ssl) : ssl_(ssl) {}
TLSServerSession::TLSServerSession(TLSServerSession&& other) noexcept
    : ssl_(std::exchange(other.ssl_, nullptr)), lastError_(std::move(other.lastError_)) {}
TLSServerSession& TLSServerSession::operator=(TLSServerSession&& other) noexcept {
    std::swap(ssl_, other.ssl_);
    std::swap(lastError_, other.lastError_);
    return *this;
}
TLSServerSession::~TLSServerSession() {
    if (ssl_ != nullptr) SSL_free(ssl_);
}

void TLSServerSession::feed(const Bytes& incoming) {
    if (!incoming.empty()) BIO_write(SSL_get_rbio(ssl_), incoming.data(), static_cast<int>(incoming.size()));
}

Bytes TLSServerSession::takeOutgoing() {
    BIO* out = SSL_get_wbio(ssl_);
    Bytes bytes(static_cast<std::size_t>(BIO_ctrl_pending(out)));
    if (!bytes.empty()) BIO_read(out, bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

TLSServerSession::Progress TLSServerSession::handshake() {
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl_);
    if (result == 1) return Progress::done;
    if (SSL_get_error(ssl_, result) == SSL_ERROR_WANT_READ) return Progress::needsInput;
    lastError_ = takeOpenSSLError("TLS handshake failed");
    return Progress::failed;
}

std::optional<Bytes> TLSServerSession::read(std::size_t maxBytes) {
    Bytes bytes(maxBytes);
    ERR_clear_error();
    const int result = SSL_read(ssl_, bytes.data(), static_cast<int>(bytes.size()));
    if (result > 0) {
        bytes.resize(static_cast<std::size_t>(result));
        return bytes;
    }
    switch (SSL_get_error(ssl_, result)) {
    case SSL_ERROR_WANT_READ:
        return Bytes{};
    case SSL_ERROR_ZERO_RETURN:
        return std::nullopt;
    default:
        lastError_ = takeOpenSSLError("TLS read failed");
        throw std::runtime_error(lastError_);
    }
}

void TLSServerSession::write(const Bytes& data) {
    if (data.empty()) return;
    ERR_clear_error();
    // A memory buffer takes every byte at once.
    if (SSL_write(ssl_, data.data(), static_cast<int>(data.size())) <= 0) {
        lastError_ = takeOpenSSLError("TLS write failed");
        throw std::runtime_error(lastError_);
    }
}

std::string TLSServerSession::selectedApplicationProtocol() const {
    const unsigned char* protocol = nullptr;
    unsigned int length = 0;
    SSL_get0_alpn_selected(ssl_, &protocol, &length);
    return protocol ? std::string(reinterpret_cast<const char*>(protocol), length) : std::string();
}

} // namespace platform
