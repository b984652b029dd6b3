#include "Platform/TLSServerOptions.hpp"

#include "Platform/OpenSSLOwners.hpp"
#include "Platform/TLSServerConnection.hpp"

#include <asio/ssl/context.hpp>

#include <openssl/err.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>

#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

namespace {

// More identities than a certificate cache holds at once; past this the
// contexts of identities no longer in use are let go all together (live
// connections keep what they use).
constexpr std::size_t kMaxIdentityContexts = 512;

// Server handshakes running on several threads at once wait on one another
// inside OpenSSL for whatever they share: the locks of the library's
// algorithm store, taken for every algorithm a handshake looks up, and the
// reference counts of the algorithms, keys and certificates every connection
// takes and lets go. So each thread that makes server connections works in a
// library context of its own, with the identity's key and certificates
// decoded into it. The contexts are a fixed set handed to threads in turn: a
// process that starts many threads over its life (as tests do) reuses them
// rather than making one for each.
constexpr std::size_t kLibraryContexts = 16;

SSL_CTX* newContext(const SSL_METHOD* method, OSSL_LIB_CTX* library = nullptr) {
    SSL_CTX* context = SSL_CTX_new_ex(library, nullptr, method);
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

// The sessions that TLS 1.2 clients resume by their ID, for every thread at
// once: each thread serves an identity through a context of its own (below),
// and a context's own cache knows only the sessions begun on its thread, so a
// client resumed only when it came back to the same thread. Tickets need no
// cache (every context of an identity takes the same ticket keys), nor does
// TLS 1.3, whose sessions are resumed from tickets alone. Sessions are kept
// encoded, independent of any thread's library context; OpenSSL checks a
// session's age and its identity (the session ID context) when it is found.
class SharedSessionCache {
public:
    static SharedSessionCache& shared() {
        static SharedSessionCache cache;
        return cache;
    }

    // Set on each context made for an identity.
    static void installOn(SSL_CTX* context) {
        SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_SERVER | SSL_SESS_CACHE_NO_INTERNAL);
        SSL_CTX_sess_set_new_cb(context, &SharedSessionCache::added);
        SSL_CTX_sess_set_get_cb(context, &SharedSessionCache::found);
        SSL_CTX_sess_set_remove_cb(context, &SharedSessionCache::removed);
    }

private:
    // About 200 bytes each: a bound far above what local clients ask for.
    static constexpr std::size_t kMaxSessions = 8192;

    static std::string key(const SSL_SESSION* session) {
        unsigned int length = 0;
        const unsigned char* id = SSL_SESSION_get_id(session, &length);
        return std::string(reinterpret_cast<const char*>(id), length);
    }

    static int added(SSL* connection, SSL_SESSION* session) {
        if (SSL_version(connection) < TLS1_3_VERSION) shared().add(session);
        return 0; // OpenSSL keeps its own reference: the cache holds a copy
    }

    static SSL_SESSION* found(SSL*, const unsigned char* id, int length, int* copy) {
        *copy = 0; // the session is made anew for the connection, which owns it
        return shared().find(std::string(reinterpret_cast<const char*>(id), static_cast<std::size_t>(length)));
    }

    static void removed(SSL_CTX*, SSL_SESSION* session) { shared().remove(key(session)); }

    void add(const SSL_SESSION* session) {
        std::string id = key(session);
        const int length = i2d_SSL_SESSION(session, nullptr);
        if (id.empty() || length <= 0) return;
        std::vector<unsigned char> encoded(static_cast<std::size_t>(length));
        unsigned char* cursor = encoded.data();
        if (i2d_SSL_SESSION(session, &cursor) != length) return;
        std::lock_guard guard(lock_);
        // The oldest sessions make room; an ID removed earlier is skipped.
        while (order_.size() >= kMaxSessions) {
            sessions_.erase(order_.front());
            order_.pop_front();
        }
        if (sessions_.insert_or_assign(id, std::move(encoded)).second) order_.push_back(std::move(id));
    }

    SSL_SESSION* find(const std::string& id) {
        std::vector<unsigned char> encoded;
        {
            std::lock_guard guard(lock_);
            const auto entry = sessions_.find(id);
            if (entry == sessions_.end()) return nullptr;
            encoded = entry->second;
        }
        const unsigned char* cursor = encoded.data();
        SSL_SESSION* session = d2i_SSL_SESSION(nullptr, &cursor, static_cast<long>(encoded.size()));
        if (session == nullptr) ERR_clear_error();
        return session;
    }

    void remove(const std::string& id) {
        std::lock_guard guard(lock_);
        sessions_.erase(id);
    }

    std::mutex lock_;
    std::unordered_map<std::string, std::vector<unsigned char>> sessions_;
    std::deque<std::string> order_; // IDs in the order they came, oldest first
};

// Names the identity in its sessions (the session ID context): a session
// begun with one identity is never resumed under another, whichever thread
// finds it. The leaf certificate's digest, the same in every thread's context.
bool nameSessionsAfter(SSL_CTX* context, X509* leaf) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (leaf == nullptr || X509_digest(leaf, EVP_sha256(), digest, &length) != 1) return false;
    return SSL_CTX_set_session_id_context(context, digest, std::min<unsigned int>(length, SSL_MAX_SID_CTX_LENGTH)) ==
           1;
}

// The ready contexts of the identities served under each options' context,
// one set for each library context: the same settings, and the identity's key
// and chain installed (and checked) once for all its connections on the
// threads of that library context. Keyed by the options' context and the
// identity's own context, which is unique while the identity lives (the entry
// keeps the identity alive).
class IdentityContexts {
public:
    struct Entry {
        TLSIdentity identity;
        std::shared_ptr<SSL_CTX> context;
    };
    struct Slot {
        // Made on first use and kept for the life of the process: contexts
        // made in it, and whatever its threads made in it as their default,
        // may outlive any owner that could free it.
        OSSL_LIB_CTX* library = nullptr;
        std::once_flag made;
        std::shared_mutex lock;
        std::map<std::pair<const SSL_CTX*, const SSL_CTX*>, Entry> entries;
    };

    static IdentityContexts& shared() {
        static IdentityContexts contexts;
        return contexts;
    }

    // The calling thread's slot, with its library context made. The thread
    // takes that context as its default as well: OpenSSL makes a connection's
    // and its sessions' extra data, its key shares and its BIOs in the default
    // context whatever the connection's own, and each of those takes the
    // default context's process-wide lock twice.
    Slot& ofThisThread() {
        thread_local Slot& slot =
            adopted(slots_[next_.fetch_add(1, std::memory_order_relaxed) % kLibraryContexts]);
        return slot;
    }

    static Slot& adopted(Slot& slot) {
        std::call_once(slot.made, [&slot] {
            slot.library = OSSL_LIB_CTX_new();
            // The provider is named rather than left to be loaded on first
            // use, so that every context offers the same algorithms.
            if (slot.library != nullptr && OSSL_PROVIDER_load(slot.library, "default") == nullptr) {
                OSSL_LIB_CTX_free(slot.library);
                slot.library = nullptr;
            }
            ERR_clear_error();
        });
        if (slot.library != nullptr) OSSL_LIB_CTX_set0_default(slot.library);
        return slot;
    }

    static SSL_CTX* find(Slot& slot, SSL_CTX* options, const TLSIdentity& identity) {
        std::shared_lock lock(slot.lock);
        const auto found = slot.entries.find({options, identity.serverContext()});
        return found != slot.entries.end() ? found->second.context.get() : nullptr;
    }

    static SSL_CTX* add(Slot& slot, SSL_CTX* options, const TLSIdentity& identity,
                        std::shared_ptr<SSL_CTX> made) {
        std::unique_lock lock(slot.lock);
        if (slot.entries.size() >= kMaxIdentityContexts) slot.entries.clear();
        // A context another thread of the slot made meanwhile wins; this one is dropped.
        const auto [entry, inserted] =
            slot.entries.try_emplace({options, identity.serverContext()}, Entry{identity, std::move(made)});
        return entry->second.context.get();
    }

    // The options are going away, and with them the protocol their
    // identities' contexts point at.
    void forget(SSL_CTX* options) {
        for (Slot& slot : slots_) {
            std::unique_lock lock(slot.lock);
            std::erase_if(slot.entries,
                          [options](const auto& entry) { return entry.first.first == options; });
        }
    }

private:
    std::atomic<std::size_t> next_{0};
    std::array<Slot, kLibraryContexts> slots_;
};

// The identity's key and certificates decoded anew into `library`, so that
// nothing a handshake touches is shared with another library context.
struct DecodedIdentity {
    openssl::KeyOwner key;
    openssl::X509Owner certificate;
    openssl::CertificatesOwner chain{sk_X509_new_null()};
};

openssl::X509Owner decodedCertificate(X509* certificate, OSSL_LIB_CTX* library) {
    unsigned char* encoded = nullptr;
    const int length = i2d_X509(certificate, &encoded);
    if (length <= 0) return nullptr;
    const std::unique_ptr<unsigned char, openssl::ReleaseBuffer> owned(encoded);
    X509* target = X509_new_ex(library, nullptr);
    if (target == nullptr) return nullptr;
    const unsigned char* cursor = encoded;
    // d2i_X509 frees the object it was given when it fails.
    if (d2i_X509(&target, &cursor, length) == nullptr) return nullptr;
    return openssl::X509Owner(target);
}

std::optional<DecodedIdentity> decodedIdentity(SSL_CTX* ready, OSSL_LIB_CTX* library) {
    DecodedIdentity decoded;
    const openssl::PrivateKeyInfoOwner info(EVP_PKEY2PKCS8(SSL_CTX_get0_privatekey(ready)));
    if (info) decoded.key.reset(EVP_PKCS82PKEY_ex(info.get(), library, nullptr));
    if (X509* leaf = SSL_CTX_get0_certificate(ready)) decoded.certificate = decodedCertificate(leaf, library);
    if (!decoded.key || !decoded.certificate || !decoded.chain) return std::nullopt;
    STACK_OF(X509)* chain = nullptr;
    SSL_CTX_get0_chain_certs(ready, &chain);
    for (int i = 0; chain != nullptr && i < sk_X509_num(chain); ++i) {
        openssl::X509Owner member = decodedCertificate(sk_X509_value(chain, i), library);
        if (!member || sk_X509_push(decoded.chain.get(), member.get()) <= 0) return std::nullopt;
        member.release();
    }
    return decoded;
}

std::shared_ptr<SSL_CTX> makeIdentityContext(const std::string& protocol, const TLSIdentity& identity,
                                             OSSL_LIB_CTX* library) {
    std::shared_ptr<SSL_CTX> made(newContext(TLS_server_method(), library), SSL_CTX_free);
    SSL_CTX_set_alpn_select_cb(made.get(), selectProtocol, const_cast<std::string*>(&protocol));
    SSL_CTX* ready = identity.serverContext();
    const std::optional<DecodedIdentity> decoded = decodedIdentity(ready, library);
    if (!decoded || SSL_CTX_use_cert_and_key(made.get(), decoded->certificate.get(), decoded->key.get(),
                                             decoded->chain.get(), 1) != 1) {
        ERR_clear_error();
        return nullptr;
    }
    // Every library context's context of one identity takes the identity's
    // own ticket keys, so a session begun on one thread resumes on another.
    unsigned char ticketKeys[80];
    if (SSL_CTX_get_tlsext_ticket_keys(ready, ticketKeys, sizeof ticketKeys) != 1 ||
        SSL_CTX_set_tlsext_ticket_keys(made.get(), ticketKeys, sizeof ticketKeys) != 1) {
        OPENSSL_cleanse(ticketKeys, sizeof ticketKeys);
        ERR_clear_error();
        return nullptr;
    }
    OPENSSL_cleanse(ticketKeys, sizeof ticketKeys);
    if (!nameSessionsAfter(made.get(), SSL_CTX_get0_certificate(ready))) {
        ERR_clear_error();
        return nullptr;
    }
    SharedSessionCache::installOn(made.get());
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
    // A slot whose library context could not be made works in the default one.
    IdentityContexts::Slot& slot = IdentityContexts::shared().ofThisThread();
    SSL_CTX* ready = IdentityContexts::find(slot, options, identity);
    if (ready == nullptr) {
        std::shared_ptr<SSL_CTX> made =
            makeIdentityContext(owner->applicationProtocol(), identity, slot.library);
        if (!made) return nullptr;
        ready = IdentityContexts::add(slot, options, identity, std::move(made));
    }
    SSL* connection = SSL_new(ready);
    if (connection == nullptr) ERR_clear_error();
    return connection;
}

bool TLSServerOptions::prepare(SSL* connection, const TLSIdentity& identity) { return identity.applyTo(connection); }

} // namespace platform
