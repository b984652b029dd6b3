/*
 * Verifies one certificate against OpenSSL's default paths; a certificate that fails to load, a
 * failed setup and a failed verification all return false.
 */
#include "Platform/SystemTrustStore.hpp"

#include "Platform/X509Certificate.hpp"

#include <memory>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace platform {

bool SystemTrustStore::trusts(const std::filesystem::path& certificatePEMFile) {
    auto certificate = X509Certificate::fromPEMFile(certificatePEMFile);
    if (!certificate) {
        return false;
    }
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(), X509_STORE_CTX_free);
    // The null passes no intermediates, so issuers must come from the store.
    if (!store || !context || X509_STORE_set_default_paths(store.get()) != 1 ||
        X509_STORE_CTX_init(context.get(), store.get(), certificate->native(), nullptr) != 1) {
        ERR_clear_error();
        return false;
    }
    X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER);
    bool trusted = X509_verify_cert(context.get()) == 1;
    // A failed verification can leave entries in this thread's error queue, which later OpenSSL
    // calls could misread.
    ERR_clear_error();
    return trusted;
}

} // namespace platform
