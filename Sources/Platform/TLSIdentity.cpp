/*
 * Turns a PKCS#12 bundle or a pair of PEM files into a private key, leaf certificate, chain and
 * ready server context. Both readers hand their raw OpenSSL objects to `assemble`, which takes
 * them over, installs them in a new context and freezes the result in a shared constant state.
 * Failures inside travel as `TLSIdentityImportError`: the PKCS#12 reader lets it out, the PEM
 * reader turns it into an absent value.
 */
#include "Platform/TLSIdentity.hpp"

#include "Platform/OpenSSLOwners.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/provider.h>

namespace platform {

namespace {

// Bundles exported by older tools (and by `openssl pkcs12 -legacy`) are
// encrypted with RC2 or 3DES, which OpenSSL 3 keeps in its legacy provider.
// That provider is loaded into a library context of its own, used only to
// decode bundles, so the rest of the process never negotiates those ciphers.
OSSL_LIB_CTX* bundleDecodingContext() {
    // Made once, on first use, and kept for the life of the process. If creation fails, the null
    // is kept too, and OpenSSL takes a null library context to mean its default one.
    static OSSL_LIB_CTX* context = [] {
        OSSL_LIB_CTX* created = OSSL_LIB_CTX_new();
        if (created != nullptr) {
            // Loading a provider explicitly stops OpenSSL from loading the default one by itself,
            // so both are named here.
            OSSL_PROVIDER_load(created, "default");
            // Missing on systems without the legacy module: current bundles still work.
            OSSL_PROVIDER_load(created, "legacy");
        }
        return created;
    }();
    return context;
}

// Takes the newest queued error and empties the queue, so nothing stale is blamed on a later call.
// A reason of 0 becomes -1, which keeps it apart from `noIdentityCode`.
std::int32_t lastOpenSSLReason() {
    unsigned long error = ERR_peek_last_error();
    ERR_clear_error();
    int reason = ERR_GET_REASON(error);
    return reason == 0 ? -1 : static_cast<std::int32_t>(reason);
}

} // namespace

TLSIdentityImportError::TLSIdentityImportError(std::int32_t code)
    : std::runtime_error("PKCS#12 identity import failed with code " + std::to_string(code)), code_(code) {}

// The key is held beside the context because `applyTo` installs it on connections made from other
// contexts.
struct TLSIdentity::State {
    std::shared_ptr<EVP_PKEY> key;
    X509Certificate certificate;
    std::vector<X509Certificate> chain;
    std::shared_ptr<SSL_CTX> context;
};

// Owns all three arguments from the first lines on, also when it throws, so callers release theirs
// and never free them afterwards.
TLSIdentity TLSIdentity::assemble(EVP_PKEY* rawKey, X509* rawCertificate, STACK_OF(X509) * rawChain) {
    std::shared_ptr<EVP_PKEY> key(rawKey, EVP_PKEY_free);
    X509Certificate certificate(rawCertificate);
    const openssl::CertificatesOwner chainOwner(rawChain);
    std::vector<X509Certificate> chain;
    if (chainOwner) {
        for (int i = 0; i < sk_X509_num(chainOwner.get()); ++i) {
            X509* member = sk_X509_value(chainOwner.get(), i);
            // `chainOwner` drops its reference to each member at the end, so the copy in `chain`
            // needs one of its own.
            X509_up_ref(member);
            chain.emplace_back(member);
        }
    }

    std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    if (!context) {
        throw TLSIdentityImportError(lastOpenSSLReason());
    }
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    // The leaf goes in before the key, so that the key is checked against it. After the first
    // failed step the flag stays false and the remaining steps are skipped.
    bool installed = SSL_CTX_use_certificate(context.get(), certificate.native()) == 1 &&
                     SSL_CTX_use_PrivateKey(context.get(), key.get()) == 1 &&
                     SSL_CTX_check_private_key(context.get()) == 1;
    for (const auto& member : chain) {
        installed = installed && SSL_CTX_add1_chain_cert(context.get(), member.native()) == 1;
    }
    if (!installed) {
        ERR_clear_error();
        throw TLSIdentityImportError(TLSIdentityImportError::mismatchedKeyCode);
    }
    return TLSIdentity(std::make_shared<const State>(
        State{std::move(key), std::move(certificate), std::move(chain), std::move(context)}));
}

TLSIdentity TLSIdentity::fromPKCS12(const Bytes& bundle, const std::string& passphrase) {
    OSSL_LIB_CTX* libraryContext = bundleDecodingContext();
    // The empty object carries the library context into the decoding, which is how the parse below
    // finds the legacy ciphers.
    PKCS12* decoded = PKCS12_init_ex(NID_pkcs7_data, libraryContext, nullptr);
    if (decoded == nullptr) {
        throw TLSIdentityImportError(lastOpenSSLReason());
    }
    const unsigned char* cursor = bundle.data();
    // d2i_PKCS12 frees the object it was given when it fails.
    const openssl::PKCS12Owner parsedBundle(d2i_PKCS12(&decoded, &cursor, static_cast<long>(bundle.size())));
    if (!parsedBundle) {
        throw TLSIdentityImportError(lastOpenSSLReason());
    }
    EVP_PKEY* rawKey = nullptr;
    X509* rawCertificate = nullptr;
    STACK_OF(X509)* rawChain = nullptr;
    const int parsed = PKCS12_parse(parsedBundle.get(), passphrase.c_str(), &rawKey, &rawCertificate, &rawChain);
    // The owners take the results before the return value is looked at, so every exit below frees
    // whatever was produced.
    openssl::KeyOwner key(rawKey);
    openssl::X509Owner certificate(rawCertificate);
    openssl::CertificatesOwner chain(rawChain);
    if (parsed != 1) {
        throw TLSIdentityImportError(lastOpenSSLReason());
    }
    // A bundle can parse well and still lack a key or a certificate; that case gets code 0 rather
    // than an OpenSSL reason.
    if (!key || !certificate) {
        throw TLSIdentityImportError(TLSIdentityImportError::noIdentityCode);
    }
    return assemble(key.release(), certificate.release(), chain.release());
}

std::optional<TLSIdentity> TLSIdentity::fromPEMFiles(const std::filesystem::path& keyFile,
                                                     const std::filesystem::path& certificateFile) {
    openssl::KeyOwner key;
    if (const openssl::BIOOwner keyInput(BIO_new_file(keyFile.c_str(), "r")); keyInput) {
        key.reset(PEM_read_bio_PrivateKey(keyInput.get(), nullptr, nullptr, nullptr));
    }

    openssl::X509Owner certificate;
    openssl::CertificatesOwner chain(sk_X509_new_null());
    if (const openssl::BIOOwner certificateInput(BIO_new_file(certificateFile.c_str(), "r")); certificateInput) {
        certificate.reset(PEM_read_bio_X509(certificateInput.get(), nullptr, nullptr, nullptr));
        // Reads until no further certificate comes: a file of three gives the leaf and a chain of
        // two. A file with only the leaf leaves the chain empty but not null, which passes the
        // check below.
        while (certificate && chain) {
            openssl::X509Owner next(PEM_read_bio_X509(certificateInput.get(), nullptr, nullptr, nullptr));
            if (!next || sk_X509_push(chain.get(), next.get()) <= 0) {
                break;
            }
            // The push takes no reference, so the stack now owns the certificate; had the push
            // failed, `next` would still free it.
            next.release();
        }
    }
    // Reaching the end of a PEM file also queues an error, even when all went well.
    ERR_clear_error();

    if (!key || !certificate || !chain) {
        return std::nullopt;
    }
    try {
        return assemble(key.release(), certificate.release(), chain.release());
    } catch (const TLSIdentityImportError&) {
        return std::nullopt;
    }
}

const X509Certificate& TLSIdentity::certificate() const {
    return state_->certificate;
}

const std::vector<X509Certificate>& TLSIdentity::chain() const {
    return state_->chain;
}

// Borrowed: the pointer stays valid while some copy of this identity lives.
SSL_CTX* TLSIdentity::serverContext() const {
    return state_->context.get();
}

// The temporary stack only borrows the members, which `state_` keeps alive; OpenSSL takes its own
// references. The final 1 lets the call replace a certificate and key the connection already has.
bool TLSIdentity::applyTo(SSL* connection) const {
    const openssl::BorrowedCertificates chain(sk_X509_new_null());
    if (!chain) {
        return false;
    }
    for (const auto& member : state_->chain) {
        if (sk_X509_push(chain.get(), member.native()) <= 0) {
            return false;
        }
    }
    return SSL_use_cert_and_key(connection, state_->certificate.native(), state_->key.get(), chain.get(), 1) == 1;
}

} // namespace platform
