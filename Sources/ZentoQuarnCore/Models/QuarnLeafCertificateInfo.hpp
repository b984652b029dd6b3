#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zentoquarn {

// One leaf certificate on disk as the desktop host shows it.
struct QuarnLeafCertificateInfo {
    // The certificate name that was inspected.
    std::string domain;
    std::filesystem::path certPEMPath;
    std::filesystem::path keyPEMPath;
    // Both files exist.
    bool existsOnDisk = false;
    // Verifies against the current root and stays valid for 30 more days.
    bool isSignedByCurrentCA = false;
    // The covered names, without their "DNS:" or "IP Address:" prefixes.
    std::vector<std::string> sanEntries;
    // As openssl prints them.
    std::optional<std::string> notBefore;
    std::optional<std::string> notAfter;
    std::optional<std::string> fingerprintSHA256;

    bool operator==(const QuarnLeafCertificateInfo&) const = default;
};

} // namespace zentoquarn
