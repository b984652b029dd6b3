#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The certificate databases that a user's browsers read instead of the
// system's store: the shared NSS database of Chromium and other NSS programs
// (`sql:$HOME/.pki/nssdb`) and the database of each Firefox profile, wherever
// Firefox keeps them: ~/.mozilla/firefox, the XDG location
// ($XDG_CONFIG_HOME/mozilla/firefox, where newer Firefox releases put new
// profiles), the snap's and the Flatpak's. A profile is one that profiles.ini
// lists (relative or absolute) or a folder beside it, once it has a database.
// Every read and change goes through `certutil` (Debian's libnss3-tools), run
// as this process's user.
class NSSTrustStore {
public:
    static constexpr std::string_view defaultCertutil = "/usr/bin/certutil";
    // The trust a root gets: a certificate authority for TLS servers only.
    static constexpr std::string_view serverCATrust = "C,,";

    struct Database {
        std::filesystem::path folder;
        // How the user knows it, by where it is: "~/.pki/nssdb",
        // "Firefox profile ~/.config/mozilla/firefox/abcd.default-esr".
        std::string label;
        bool isShared = false;
    };

    // `configHome` is the user's XDG configuration folder; empty means
    // `home`/.config.
    explicit NSSTrustStore(std::filesystem::path home, std::filesystem::path certutil = defaultCertutil,
                           std::filesystem::path configHome = {});

    // Whether `certutil` is there to run.
    bool isAvailable() const;
    // The shared database (listed whether it exists yet or not) and every
    // Firefox profile that has one, in a stable order.
    std::vector<Database> databases() const;

    // Makes the certificate of `certificatePEMFile` the one trusted root
    // named `nickname` in `database` (certificates that had the nickname go
    // first); creates the shared database, without a password, when missing.
    // Throws std::runtime_error with certutil's own words.
    void addTrustedRoot(const Database& database, std::string_view nickname,
                        const std::filesystem::path& certificatePEMFile) const;
    // Removes every certificate named `nickname` and tells how many went; a
    // database without one, or without its files, is left as it is.
    int removeCertificates(const Database& database, std::string_view nickname) const;
    // Whether `database` holds the certificate of `certificatePEMFile` under
    // `nickname`, trusted as a certificate authority for TLS servers.
    bool trustsRoot(const Database& database, std::string_view nickname,
                    const std::filesystem::path& certificatePEMFile) const;

private:
    std::filesystem::path home_;
    std::filesystem::path certutil_;
    std::filesystem::path configHome_;
};

} // namespace platform
