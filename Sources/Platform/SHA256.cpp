#include "Platform/SHA256.hpp"

#include <openssl/evp.h>
#include <stdexcept>

namespace platform {

SHA256Digest sha256(const std::uint8_t* data, std::size_t size) {
    SHA256Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(data, size, digest.data(), &length, EVP_sha256(), nullptr) != 1 || length != digest.size()) {
        throw std::runtime_error("SHA-256 is not available");
    }
    return digest;
}

} // namespace platform
