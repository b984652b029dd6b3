#include "ZentoQuarnCore/Engine/QuarnTLSError.hpp"

#include "ZentoKit/Localization/ZentoText.hpp"

namespace zentoquarn {

namespace {

std::string localized(const std::string& english, const std::string& turkish) {
    return zentokit::zentoText(english, turkish);
}

} // namespace

QuarnTLSError::QuarnTLSError(Kind kind, std::string payload, std::int32_t status, const std::string& description)
    : std::runtime_error(description), kind_(kind), payload_(std::move(payload)), status_(status) {}

QuarnTLSError QuarnTLSError::invalidHostName(const std::string& host) {
    return QuarnTLSError(Kind::invalidHostName, host, 0,
                         localized("Invalid domain name for TLS certificate: " + host,
                                   "TLS sertifikası için geçersiz alan adı: " + host));
}

QuarnTLSError QuarnTLSError::commandFailed(const std::string& message) {
    return QuarnTLSError(
        Kind::commandFailed, message, 0,
        localized("Certificate generation failed: " + message, "Sertifika oluşturma başarısız: " + message));
}

QuarnTLSError QuarnTLSError::identityImportFailed(std::int32_t status) {
    auto code = std::to_string(status);
    return QuarnTLSError(Kind::identityImportFailed, {}, status,
                         localized("Failed to import generated PKCS#12 identity (OSStatus " + code + ").",
                                   "Oluşturulan PKCS#12 kimliği yüklenemedi (OSStatus " + code + ")."));
}

QuarnTLSError QuarnTLSError::openSSLNotFound() {
    return QuarnTLSError(Kind::openSSLNotFound, {}, 0,
                         localized("OpenSSL binary was not found at /opt/homebrew/bin/openssl or /usr/bin/openssl.",
                                   "/opt/homebrew/bin/openssl veya /usr/bin/openssl konumunda OpenSSL bulunamadı."));
}

} // namespace zentoquarn
