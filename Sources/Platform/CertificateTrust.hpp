#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// Where the system keeps the certificates it trusts. Left empty, OpenSSL's
// default verify paths are used (which honour SSL_CERT_FILE and SSL_CERT_DIR).
struct TrustStoreLocation {
    std::optional<std::filesystem::path> bundleFile;
    std::optional<std::filesystem::path> hashedDirectory;
};

// Whether two files (PEM or DER) hold the same certificate; false when either
// cannot be read or parsed.
bool holdSameCertificate(const std::filesystem::path& first, const std::filesystem::path& second);

// Whether the certificate in `certificateFile` (PEM or DER) verifies against
// the trust store; false when it cannot be read or does not verify.
bool isTrustedByStore(const std::filesystem::path& certificateFile, const TrustStoreLocation& store = {});

} // namespace platform
