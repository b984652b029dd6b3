#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zentokit {

// The random strings and the S256 challenge of a browser sign-in (RFC 7636),
// all in the URL-safe Base64 alphabet without "=".
class ZentoPKCECrypto {
public:
    ZentoPKCECrypto() = delete;

    // `byteCount` random bytes: 32 give a 43-character verifier, 16 a 22-character state.
    static std::string randomBase64URL(std::size_t byteCount);
    // The S256 challenge of `verifier`: SHA-256 of its UTF-8 bytes, 43 characters.
    static std::string sha256Base64URL(std::string_view verifier);
};

} // namespace zentokit
