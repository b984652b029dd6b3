/*
 * Turns random bytes, or the SHA-256 digest of a verifier, into text that can stand in a URL
 * unescaped. Both go through one helper that rewrites ordinary Base64.
 */
#include "ZentoKit/Cloud/ZentoPKCECrypto.hpp"

#include "Platform/Base64.hpp"
#include "Platform/SHA256.hpp"
#include "Platform/SecureRandom.hpp"

#include <random>

namespace zentokit {

namespace {

std::string base64URL(const platform::Bytes& bytes) {
    std::string text = platform::encodeBase64(bytes);
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        // Padding is left out: 32 bytes encode to 44 characters, the last of them "=", which
        // leaves 43.
        if (c == '=') continue;
        result.push_back(c == '+' ? '-' : c == '/' ? '_' : c);
    }
    return result;
}

} // namespace

std::string ZentoPKCECrypto::randomBase64URL(std::size_t byteCount) {
    auto bytes = platform::secureRandomBytes(byteCount);
    if (!bytes) {
        // Neither OpenSSL nor the kernel answered: the system generator still
        // gives a fresh value per byte.
        std::random_device device;
        std::mt19937_64 generator(device());
        bytes.emplace(byteCount);
        for (auto& byte : *bytes) byte = static_cast<std::uint8_t>(generator() & 0xff);
    }
    return base64URL(*bytes);
}

std::string ZentoPKCECrypto::sha256Base64URL(std::string_view verifier) {
    auto digest = platform::SHA256::digest(verifier);
    // The digest is copied into `Bytes` because the encoder takes that type.
    return base64URL(platform::Bytes(digest.begin(), digest.end()));
}

} // namespace zentokit
