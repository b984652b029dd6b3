#include "Platform/TLSServerOptions.hpp"

#include "Platform/OpenSSLOwners.hpp"
#include "Platform/TLSServerConnection.hpp"

#include <asio/ssl/context.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <utility>

namespace platform {

namespace {

// More identities than a certificate cache holds at once; past this the
// contexts of identities no longer in use are let go all together (live
// connections keep what they use).
constexpr std::size_t kMaxIdentityContexts = 512;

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

// The ready contexts of the identities served under each options' context:
// the same settings, and the identity's key and chain installed (and checked)
// once for all its connections. Keyed by the options' context and the
// identity's own context, which is unique while the identity lives (the
// entry keeps the identity alive).
class IdentityContexts {
public:
    static IdentityContexts& shared() {
        static IdentityContexts contexts;
        return contexts;
    }

    SSL_CTX* find(SSL_CTX* options, const TLSIdentity& identity) {
        std::shared_lock lock(lock_);
        const auto found = entries_.find({options, identity.serverContext()});
        return found != entries_.end() ? found->second.context.get() : nullptr;
    }

    SSL_CTX* add(SSL_CTX* options, const TLSIdentity& identity, std::shared_ptr<SSL_CTX> made) {
        std::unique_lock lock(lock_);
        if (entries_.size() >= kMaxIdentityContexts) entries_.clear();
        // A context another thread made meanwhile wins; this one is dropped.
        const auto [entry, inserted] =
            entries_.try_emplace({options, identity.serverContext()}, Entry{identity, std::move(made)});
        return entry->second.context.get();
    }

    // The options are going away, and with them the protocol their
    // identities' contexts point at.
    void forget(SSL_CTX* options) {
        std::unique_lock lock(lock_);
        std::erase_if(entries_, [options](const auto& entry) { return entry.first.first == options; });
    }

private:
    struct Entry {
        TLSIdentity identity;
        std::shared_ptr<SSL_CTX> context;
    };
    std::shared_mutex lock_;
    std::map<std::pair<const SSL_CTX*, const SSL_CTX*>, Entry> entries_;
};

std::shared_ptr<SSL_CTX> makeIdentityContext(const std::string& protocol, const TLSIdentity& identity) {
    std::shared_ptr<SSL_CTX> made(newContext(TLS_server_method()), SSL_CTX_free);
    SSL_CTX_set_alpn_select_cb(made.get(), selectProtocol, const_cast<std::string*>(&protocol));
    SSL_CTX* ready = identity.serverContext();
    STACK_OF(X509)* chain = nullptr;
    SSL_CTX_get0_chain_certs(ready, &chain);
    if (SSL_CTX_use_cert_and_key(made.get(), identity.certificate().native(), SSL_CTX_get0_privatekey(ready), chain,
                                 1) != 1) {
        ERR_clear_error();
        return nullptr;
    }
    return made;
}

// The slot of the options' own context that points back at the options.
int optionsSlot() {
    static const int slot = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return slot;
}

} // namespace

TLSServerOptions::TLSServerOptions(std::string applicationProtocol)
    : protocol_(std::move(applicationProtocol)),
      context_(std::make_unique<asio::ssl::context>(newContext(TLS_server_method()))) {
    SSL_CTX_set_alpn_select_cb(context_->native_handle(), selectProtocol, &protocol_);
    SSL_CTX_set_ex_data(context_->native_handle(), optionsSlot(), this);
}

TLSServerOptions::~TLSServerOptions() { IdentityContexts::shared().forget(context_->native_handle()); }

SSL* newTLSServerConnection(asio::ssl::context& optionsContext, const TLSIdentity& identity) {
    SSL_CTX* options = optionsContext.native_handle();
    const auto* owner = static_cast<const TLSServerOptions*>(SSL_CTX_get_ex_data(options, optionsSlot()));
    if (owner == nullptr) return nullptr;
    IdentityContexts& contexts = IdentityContexts::shared();
    SSL_CTX* ready = contexts.find(options, identity);
    if (ready == nullptr) {
        std::shared_ptr<SSL_CTX> made = makeIdentityContext(owner->applicationProtocol(), identity);
        if (!made) return nullptr;
        ready = contexts.add(options, identity, std::move(made));
    }
    SSL* connection = SSL_new(ready);
    if (connection == nullptr) ERR_clear_error();
    return connection;
}

bool TLSServerOptions::prepare(SSL* connection, const TLSIdentity& identity) { return identity.applyTo(connection); }

} // namespace platform
