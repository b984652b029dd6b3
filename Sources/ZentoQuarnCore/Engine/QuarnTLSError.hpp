#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zentoquarn {

// The certificate authority's failures; what() is the user-facing text in the
// current interface language.
class QuarnTLSError : public std::runtime_error {
public:
    enum class Kind { invalidHostName, commandFailed, identityImportFailed, openSSLNotFound };

    // The host text exactly as the caller passed it.
    static QuarnTLSError invalidHostName(const std::string& host);
    // openssl's trimmed error output, or "exit <status>".
    static QuarnTLSError commandFailed(const std::string& message);
    // The import's status code (see platform::TLSIdentityImportError).
    static QuarnTLSError identityImportFailed(std::int32_t status);
    static QuarnTLSError openSSLNotFound();

    Kind kind() const { return kind_; }
    // The host of invalidHostName or the message of commandFailed; empty otherwise.
    const std::string& payload() const { return payload_; }
    // The code of identityImportFailed; 0 otherwise.
    std::int32_t status() const { return status_; }

private:
    QuarnTLSError(Kind kind, std::string payload, std::int32_t status, const std::string& description);

    Kind kind_;
    std::string payload_;
    std::int32_t status_;
};

} // namespace zentoquarn
