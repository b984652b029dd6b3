#include "Platform/Base64.hpp"

#include <openssl/evp.h>
#include <string>

namespace platform {

namespace {

bool isBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

// `kept` holds only characters of the alphabet and "=".
std::optional<Bytes> decodeAlphabetOnly(std::string_view kept) {
    if (kept.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    while (padding < 2 && padding < kept.size() && kept[kept.size() - 1 - padding] == '=') {
        ++padding;
    }
    if (kept.find('=') < kept.size() - padding) {
        return std::nullopt;
    }
    Bytes decoded(kept.size() / 4 * 3);
    if (kept.empty()) {
        return decoded;
    }
    int length = EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(kept.data()),
                                 static_cast<int>(kept.size()));
    if (length < 0) {
        return std::nullopt;
    }
    decoded.resize(static_cast<std::size_t>(length) - padding);
    return decoded;
}

} // namespace

std::optional<Bytes> decodeBase64(std::string_view text) {
    for (char c : text) {
        if (!isBase64Character(c)) {
            return std::nullopt;
        }
    }
    return decodeAlphabetOnly(text);
}

std::string encodeBase64(const Bytes& bytes) {
    std::string encoded((bytes.size() + 2) / 3 * 4 + 1, '\0');
    int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), bytes.data(),
                                 static_cast<int>(bytes.size()));
    encoded.resize(static_cast<std::size_t>(length));
    return encoded;
}

} // namespace platform
