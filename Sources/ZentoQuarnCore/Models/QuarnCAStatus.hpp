#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zentoquarn {

// What the certificate authority reports about its root, for the command line,
// the system bridge and the desktop host.
struct QuarnCAStatus {
    // The root key, the PEM and the DER certificate all exist.
    bool isGenerated = false;
    std::filesystem::path certsDirectory;
    std::filesystem::path rootCertPEMPath;
    std::filesystem::path rootCertDERPath;
    // SHA-256 of the DER file as 32 upper-case hex pairs joined by ":".
    std::optional<std::string> fingerprintSHA256;
    // A fixed text, not read from the certificate.
    std::string subjectSummary;
    // The openssl that would be used now.
    std::optional<std::string> openSSLPath;

    bool operator==(const QuarnCAStatus&) const = default;
};

} // namespace zentoquarn
