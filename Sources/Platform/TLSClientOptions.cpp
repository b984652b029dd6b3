/*
 * Builds one OpenSSL client context that many connections share, then names the expected peer on
 * each connection separately. The constructor does the context-wide work in a fixed order: version
 * and verify mode, trust store, anchors, then the protocol to ask for. `prepare` touches only the
 * connection it is given and has to run before the handshake, where the name is checked.
 */
#include "Platform/TLSClientOptions.hpp"

#include "Platform/IPAddress.hpp"
#include "Platform/OpenSSLOwners.hpp"

#include <asio/ssl/context.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace platform {

namespace {

// The caller owns the result; the asio context built from it takes it over and frees it.
SSL_CTX* newClientContext() {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr) {
        const unsigned long code = ERR_get_error();
        ERR_clear_error();
        char text[256] = "cannot create a TLS context";
        if (code != 0) ERR_error_string_n(code, text, sizeof text);
        throw std::runtime_error(text);
    }
    return context;
}

} // namespace

TLSClientOptions::TLSClientOptions(std::string applicationProtocol, const std::vector<X509Certificate>& anchors,
                                   PeerCheck check)
    : context_(std::make_unique<asio::ssl::context>(newClientContext())) {
    SSL_CTX* context = context_->native_handle();
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_verify(context, check == PeerCheck::none ? SSL_VERIFY_NONE : SSL_VERIFY_PEER, nullptr);
    // The store is swapped before the anchors are added, because setting a new store frees the old
    // one with everything in it.
    if (check == PeerCheck::onlyAnchors) {
        openssl::X509StoreOwner onlyAnchors(X509_STORE_new());
        if (!onlyAnchors) throw std::runtime_error("cannot create a certificate store");
        SSL_CTX_set_cert_store(context, onlyAnchors.release());
    } else if (check == PeerCheck::systemStoreOrAnchors) {
        // A machine without a certificate store still trusts the anchors.
        if (SSL_CTX_set_default_verify_paths(context) != 1) ERR_clear_error();
    }
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    for (const X509Certificate& anchor : anchors) {
        // Already present (the system store may trust it too) is not a failure.
        if (X509_STORE_add_cert(store, anchor.native()) != 1) ERR_clear_error();
    }
    // The wire form is one length byte, then the name: "h2" becomes 2, 'h', '2'. An empty name, or
    // one too long for that byte, is not offered.
    if (!applicationProtocol.empty() && applicationProtocol.size() < 256) {
        std::string wire(1, static_cast<char>(applicationProtocol.size()));
        wire += applicationProtocol;
        SSL_CTX_set_alpn_protos(context, reinterpret_cast<const unsigned char*>(wire.data()),
                                static_cast<unsigned int>(wire.size()));
    }
}

TLSClientOptions::~TLSClientOptions() = default;

bool TLSClientOptions::prepare(SSL* connection, const std::string& peerName) {
    if (isIPAddress(peerName)) {
        return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(connection), peerName.c_str()) == 1;
    }
    // A wildcard must fill its whole label: `*` can match `www`, `w*` cannot.
    SSL_set_hostflags(connection, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return SSL_set1_host(connection, peerName.c_str()) == 1 &&
           SSL_set_tlsext_host_name(connection, peerName.c_str()) == 1;
}

} // namespace platform
