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
    if (connection != nullptr) {
        if (const long verdict = SSL_get_verify_result(connection); verdict != X509_V_OK) {
            description += std::string(": ") + X509_verify_cert_error_string(verdict);
        }
    }
    return description;
}

} // namespace platform
