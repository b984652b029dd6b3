#include "Platform/SHA256.hpp"

#include <new>
#include <openssl/evp.h>
#include <stdexcept>

namespace platform {

SHA256::SHA256() : context_(EVP_MD_CTX_new()) {
    if (context_ == nullptr || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(context_);
        throw std::bad_alloc();
    }
}

SHA256::~SHA256() { EVP_MD_CTX_free(context_); }

void SHA256::update(const void* data, std::size_t size) {
    if (size > 0 && EVP_DigestUpdate(context_, data, size) != 1) {
        throw std::runtime_error("SHA-256 update failed");
    }
}

SHA256::Digest SHA256::finish() {
    Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_, digest.data(), &length) != 1 || length != digest.size()) {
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
