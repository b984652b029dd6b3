#pragma once

#include <filesystem>

namespace platform {

// The system's certificate store, as every OpenSSL program on this machine
// sees it: the default verify paths (the distribution's CA bundle and hashed
// folder, which `update-ca-certificates` maintains), or the files named by
// SSL_CERT_FILE and SSL_CERT_DIR when they are set.
struct SystemTrustStore {
    // True exactly when the first certificate of the PEM file verifies against
    // the store for TLS server use. A self-signed root therefore counts only
    // once it has been added to the store itself.
    static bool trusts(const std::filesystem::path& certificatePEMFile);
};

} // namespace platform
