#include "Platform/TLSServerOptions.hpp"

#include <asio/ssl/context.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <stdexcept>
#include <utility>

namespace platform {

namespace {

SSL_CTX* newContext(const SSL_METHOD* method) {
    SSL_CTX* context = SSL_CTX_new(method);
    if (context == nullptr) {
        const unsigned long code = ERR_get_error();
        ERR_clear_error();
        char text[256] = "cannot create a TLS context";
        if (code != 0) ERR_error_string_n(code, text, sizeof text);
        throw std::runtime_error(text);
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    return context;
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
    : protocol_(std::move(applicationProtocol)),
      context_(std::make_unique<asio::ssl::context>(newContext(TLS_server_method()))) {
    SSL_CTX_set_alpn_select_cb(context_->native_handle(), selectProtocol, &protocol_);
}

TLSServerOptions::~TLSServerOptions() = default;

bool TLSServerOptions::prepare(SSL* connection, const TLSIdentity& identity) { return identity.applyTo(connection); }

} // namespace platform
