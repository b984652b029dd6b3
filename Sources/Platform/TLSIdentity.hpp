#pragma once

#include "Platform/Bytes.hpp"
#include "Platform/OpenSSLHandles.hpp"
#include "Platform/X509Certificate.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// Why a PKCS#12 bundle gave no identity. `code` is OpenSSL's reason code for a
// bundle that cannot be read or decrypted, 0 for a bundle without a private key
// or certificate, and -50 for a key that does not belong to its certificate.
class TLSIdentityImportError : public std::runtime_error {
public:
    explicit TLSIdentityImportError(std::int32_t code);
    std::int32_t code() const { return code_; }

    static constexpr std::int32_t noIdentityCode = 0;
    static constexpr std::int32_t mismatchedKeyCode = -50;

private:
    std::int32_t code_;
};

// A private key with its certificate chain, ready for a TLS server: the thing
// a TLS listener takes as its local identity. Copies share one immutable state,
// so an identity can be cached and handed to many connections at once.
class TLSIdentity {
public:
    // Reads a password-protected PKCS#12 bundle. Bundles protected with the
    // legacy algorithms (RC2, 3DES) are read as well as the current ones
    // (AES with PBKDF2), without enabling the legacy algorithms elsewhere in
    // the process. Throws TLSIdentityImportError.
    static TLSIdentity fromPKCS12(const Bytes& bundle, const std::string& passphrase);

    // A PEM private key and a PEM file whose first certificate belongs to it
    // (further certificates become the chain). Absent when either file cannot
    // be read or the key does not match.
    static std::optional<TLSIdentity> fromPEMFiles(const std::filesystem::path& keyFile,
                                                   const std::filesystem::path& certificateFile);

    const X509Certificate& certificate() const;
    // The certificates sent after the leaf, issuer first.
    const std::vector<X509Certificate>& chain() const;

    // A server context (TLS 1.2 and later) holding the key and the whole chain.
    // Shared by every copy of this identity; callers make their SSL objects
    // from it and must not change it.
    SSL_CTX* serverContext() const;

    // Installs key and chain on one connection made from another context.
    bool applyTo(SSL* connection) const;

private:
    struct State;
    explicit TLSIdentity(std::shared_ptr<const State> state) : state_(std::move(state)) {}
    static TLSIdentity assemble(EVP_PKEY* key, X509* certificate, stack_st_X509* chain);

    std::shared_ptr<const State> state_;
};

} // namespace platform
