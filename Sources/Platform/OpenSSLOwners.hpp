#pragma once

// Owners of the OpenSSL objects the platform layer makes: every raw handle is
// held by one of these from the call that creates it. Included by the
// platform layer's sources only.

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

namespace platform::openssl {

template <auto release>
struct Release {
    template <typename T>
    void operator()(T* handle) const {
        release(handle);
    }
};

// A certificate stack that owns its certificates.
struct ReleaseCertificates {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
// A certificate stack that only borrows its certificates.
struct ReleaseStack {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
};

// A buffer OpenSSL allocated for the caller.
struct ReleaseBuffer {
    void operator()(unsigned char* buffer) const { OPENSSL_free(buffer); }
};

using BIOOwner = std::unique_ptr<BIO, Release<BIO_free_all>>;
using X509Owner = std::unique_ptr<X509, Release<X509_free>>;
using KeyOwner = std::unique_ptr<EVP_PKEY, Release<EVP_PKEY_free>>;
using PKCS12Owner = std::unique_ptr<PKCS12, Release<PKCS12_free>>;
using PrivateKeyInfoOwner = std::unique_ptr<PKCS8_PRIV_KEY_INFO, Release<PKCS8_PRIV_KEY_INFO_free>>;
using X509StoreOwner = std::unique_ptr<X509_STORE, Release<X509_STORE_free>>;
using DigestContextOwner = std::unique_ptr<EVP_MD_CTX, Release<EVP_MD_CTX_free>>;
using CertificatesOwner = std::unique_ptr<STACK_OF(X509), ReleaseCertificates>;
using BorrowedCertificates = std::unique_ptr<STACK_OF(X509), ReleaseStack>;

} // namespace platform::openssl
