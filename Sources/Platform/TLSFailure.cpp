#include "Platform/TLSFailure.hpp"

#include <asio/ssl/error.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace platform {

std::string tlsFailureText(SSL* connection, const asio::error_code& error) {
    if (error.category() != asio::error::get_ssl_category()) return error.message();
    // Asio keeps OpenSSL's error code as the value; its own message drops the
    // library code that our texts have always shown.
    char text[256];
    ERR_error_string_n(static_cast<unsigned long>(error.value()), text, sizeof text);
    std::string description = text;
    if (const auto refusal = peerVerificationFailure(connection)) {
        description += ": " + *refusal;
    }
    return description;
}

std::optional<std::string> peerVerificationFailure(SSL* connection) {
    if (connection == nullptr) {
        return std::nullopt;
    }
    const long verdict = SSL_get_verify_result(connection);
    if (verdict == X509_V_OK) {
        return std::nullopt;
    }
    return std::string(X509_verify_cert_error_string(verdict));
}

} // namespace platform
