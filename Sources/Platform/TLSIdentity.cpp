#include "Platform/TLSIdentity.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace platform {

namespace {

// Bundles exported by older tools (and by `openssl pkcs12 -legacy`) are
// encrypted with RC2 or 3DES, which OpenSSL 3 keeps in its legacy provider.
// That provider is loaded into a library context of its own, used only to
// decode bundles, so the rest of the process never negotiates those ciphers.
OSSL_LIB_CTX* bundleDecodingContext() {
    static OSSL_LIB_CTX* context = [] {
        OSSL_LIB_CTX* created = OSSL_LIB_CTX_new();
        if (created != nullptr) {
            OSSL_PROVIDER_load(created, "default");
            // Missing on systems without the legacy module: current bundles still work.
            OSSL_PROVIDER_load(created, "legacy");
        }
        return created;
    }();
    return context;
}

std::int32_t lastOpenSSLReason() {
    unsigned long error = ERR_peek_last_error();
    ERR_clear_error();
    int reason = ERR_GET_REASON(error);
    return reason == 0 ? -1 : static_cast<std::int32_t>(reason);
}

} // namespace

TLSIdentityImportError::TLSIdentityImportError(std::int32_t code)
    : std::runtime_error("PKCS#12 identity import failed with code " + std::to_string(code)), code_(code) {}

struct TLSIdentity::State {
    std::shared_ptr<EVP_PKEY> key;
    X509Certificate certificate;
    std::vector<X509Certificate> chain;
    std::shared_ptr<SSL_CTX> context;
};

TLSIdentity TLSIdentity::assemble(EVP_PKEY* rawKey, X509* rawCertificate, STACK_OF(X509) * rawChain) {
    std::shared_ptr<EVP_PKEY> key(rawKey, EVP_PKEY_free);
    X509Certificate certificate(rawCertificate);
    std::vector<X509Certificate> chain;
    if (rawChain != nullptr) {
        for (int i = 0; i < sk_X509_num(rawChain); ++i) {
            X509* member = sk_X509_value(rawChain, i);
            X509_up_ref(member);
            chain.emplace_back(member);
        }
        sk_X509_pop_free(rawChain, X509_free);
    }

    std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    if (!context) {
        throw TLSIdentityImportError(lastOpenSSLReason());
    }
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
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
    PKCS12* decoded = PKCS12_init_ex(NID_pkcs7_data, libraryContext, nullptr);
    if (decoded == nullptr) {
        throw TLSIdentityImportError(lastOpenSSLReason());
    }
    const unsigned char* cursor = bundle.data();
    if (d2i_PKCS12(&decoded, &cursor, static_cast<long>(bundle.size())) == nullptr) {
        PKCS12_free(decoded);
        throw TLSIdentityImportError(lastOpenSSLReason());
    }
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* chain = nullptr;
    int parsed = PKCS12_parse(decoded, passphrase.c_str(), &key, &certificate, &chain);
    PKCS12_free(decoded);
    if (parsed != 1) {
        throw TLSIdentityImportError(lastOpenSSLReason());
    }
    if (key == nullptr || certificate == nullptr) {
        EVP_PKEY_free(key);
        X509_free(certificate);
        sk_X509_pop_free(chain, X509_free);
        throw TLSIdentityImportError(TLSIdentityImportError::noIdentityCode);
    }
    return assemble(key, certificate, chain);
}

std::optional<TLSIdentity> TLSIdentity::fromPEMFiles(const std::filesystem::path& keyFile,
                                                     const std::filesystem::path& certificateFile) {
    BIO* keyInput = BIO_new_file(keyFile.c_str(), "r");
    EVP_PKEY* key = keyInput == nullptr ? nullptr : PEM_read_bio_PrivateKey(keyInput, nullptr, nullptr, nullptr);
    BIO_free(keyInput);

    BIO* certificateInput = BIO_new_file(certificateFile.c_str(), "r");
    X509* certificate =
        certificateInput == nullptr ? nullptr : PEM_read_bio_X509(certificateInput, nullptr, nullptr, nullptr);
    STACK_OF(X509)* chain = sk_X509_new_null();
    while (certificate != nullptr) {
        X509* next = PEM_read_bio_X509(certificateInput, nullptr, nullptr, nullptr);
        if (next == nullptr) {
            break;
        }
        sk_X509_push(chain, next);
    }
    BIO_free(certificateInput);
    ERR_clear_error();

    if (key == nullptr || certificate == nullptr) {
        EVP_PKEY_free(key);
        X509_free(certificate);
        sk_X509_pop_free(chain, X509_free);
        return std::nullopt;
    }
    try {
        return assemble(key, certificate, chain);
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

SSL_CTX* TLSIdentity::serverContext() const {
    return state_->context.get();
}

bool TLSIdentity::applyTo(SSL* connection) const {
    STACK_OF(X509)* chain = sk_X509_new_null();
    for (const auto& member : state_->chain) {
        sk_X509_push(chain, member.native());
    }
    bool applied = SSL_use_cert_and_key(connection, state_->certificate.native(), state_->key.get(), chain, 1) == 1;
    sk_X509_free(chain);
    return applied;
}

} // namespace platform
