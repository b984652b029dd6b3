/*
 * Computes SHA-256 by feeding pieces to an OpenSSL context: update may be called repeatedly before
 * the one finish, so "ab" and then "c" give the digest of "abc".
 */
#include "Platform/SHA256.hpp"

#include <new>
#include <openssl/evp.h>
#include <stdexcept>

namespace platform {

void SHA256::ReleaseContext::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

SHA256::SHA256() : context_(EVP_MD_CTX_new()) {
    // When only the second step fails, the throw still frees the context, as context_ is already
    // constructed.
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
        throw std::bad_alloc();
    }
}

SHA256::~SHA256() = default;

void SHA256::update(const void* data, std::size_t size) {
    // Empty input is skipped, so a null pointer with size 0 never reaches OpenSSL.
    if (size > 0 && EVP_DigestUpdate(context_.get(), data, size) != 1) {
        throw std::runtime_error("SHA-256 update failed");
    }
}

SHA256::Digest SHA256::finish() {
    Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 || length != digest.size()) {
        throw std::runtime_error("SHA-256 finish failed");
    }
    return digest;
}

SHA256::Digest SHA256::digest(std::string_view data) {
    SHA256 hasher;
    hasher.update(data);
    return hasher.finish();
}

} // namespace platform
