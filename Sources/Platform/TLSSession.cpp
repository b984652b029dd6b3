#include "Platform/TLSSession.hpp"

#include "Platform/IPAddress.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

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

TLSClientOptions::TLSClientOptions(std::string applicationProtocol, const std::vector<X509Certificate>& extraAnchors)
    : context_(SSL_CTX_new(TLS_client_method())) {
    if (context_ == nullptr) throw std::runtime_error(takeOpenSSLError("cannot create a TLS context"));
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
    // A machine without a certificate store still trusts the extra anchors.
    if (SSL_CTX_set_default_verify_paths(context_) != 1) ERR_clear_error();
    X509_STORE* store = SSL_CTX_get_cert_store(context_);
    for (const X509Certificate& anchor : extraAnchors) {
        // Already present (the system store may trust it too) is not a failure.
        if (X509_STORE_add_cert(store, anchor.native()) != 1) ERR_clear_error();
    }
    if (!applicationProtocol.empty() && applicationProtocol.size() < 256) {
        std::string wire(1, static_cast<char>(applicationProtocol.size()));
        wire += applicationProtocol;
        SSL_CTX_set_alpn_protos(context_, reinterpret_cast<const unsigned char*>(wire.data()),
                                static_cast<unsigned int>(wire.size()));
    }
}

TLSClientOptions::~TLSClientOptions() { SSL_CTX_free(context_); }

std::optional<TLSSession> TLSSession::makeServer(const TLSServerOptions& options, const TLSIdentity& identity) {
    SSL* ssl = SSL_new(options.context_);
    if (ssl == nullptr) return std::nullopt;
    TLSSession session(ssl);
    if (!identity.applyTo(ssl)) return std::nullopt;
    SSL_set_bio(ssl, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    SSL_set_accept_state(ssl);
    return session;
}

std::optional<TLSSession> TLSSession::makeClient(const TLSClientOptions& options, const std::string& peerName) {
    SSL* ssl = SSL_new(options.context_);
    if (ssl == nullptr) return std::nullopt;
    TLSSession session(ssl);
    if (isIPAddress(peerName)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), peerName.c_str()) != 1) return std::nullopt;
    } else {
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (SSL_set1_host(ssl, peerName.c_str()) != 1) return std::nullopt;
        if (SSL_set_tlsext_host_name(ssl, peerName.c_str()) != 1) return std::nullopt;
    }
    SSL_set_bio(ssl, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    SSL_set_connect_state(ssl);
    return session;
}

TLSSession::TLSSession(SSL* ssl) : ssl_(ssl) {}
TLSSession::TLSSession(TLSSession&& other) noexcept
    : ssl_(std::exchange(other.ssl_, nullptr)), lastError_(std::move(other.lastError_)) {}
TLSSession& TLSSession::operator=(TLSSession&& other) noexcept {
    std::swap(ssl_, other.ssl_);
    std::swap(lastError_, other.lastError_);
    return *this;
}
TLSSession::~TLSSession() {
    if (ssl_ != nullptr) SSL_free(ssl_);
}

void TLSSession::feed(const Bytes& incoming) {
    if (!incoming.empty()) BIO_write(SSL_get_rbio(ssl_), incoming.data(), static_cast<int>(incoming.size()));
}

Bytes TLSSession::takeOutgoing() {
    BIO* out = SSL_get_wbio(ssl_);
    Bytes bytes(static_cast<std::size_t>(BIO_ctrl_pending(out)));
    if (!bytes.empty()) BIO_read(out, bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

TLSSession::Progress TLSSession::handshake() {
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl_);
    if (result == 1) return Progress::done;
    if (SSL_get_error(ssl_, result) == SSL_ERROR_WANT_READ) return Progress::needsInput;
    lastError_ = takeOpenSSLError("TLS handshake failed");
    if (const long verdict = SSL_get_verify_result(ssl_); verdict != X509_V_OK) {
        lastError_ += std::string(": ") + X509_verify_cert_error_string(verdict);
    }
    return Progress::failed;
}

std::optional<Bytes> TLSSession::read(std::size_t maxBytes) {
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

void TLSSession::write(const Bytes& data) {
    if (data.empty()) return;
    ERR_clear_error();
    // A memory buffer takes every byte at once.
    if (SSL_write(ssl_, data.data(), static_cast<int>(data.size())) <= 0) {
        lastError_ = takeOpenSSLError("TLS write failed");
        throw std::runtime_error(lastError_);
    }
}

std::string TLSSession::selectedApplicationProtocol() const {
    const unsigned char* protocol = nullptr;
    unsigned int length = 0;
    SSL_get0_alpn_selected(ssl_, &protocol, &length);
    return protocol ? std::string(reinterpret_cast<const char*>(protocol), length) : std::string();
}

} // namespace platform
