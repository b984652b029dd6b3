#pragma once

#include "Platform/Bytes.hpp"
#include "Platform/TLSIdentity.hpp"
#include "Platform/WorkFolder.hpp"
#include "Platform/X509Certificate.hpp"
#include "ZentoQuarnCore/Engine/QuarnIdentityCache.hpp"
#include "ZentoQuarnCore/Engine/QuarnTLSError.hpp"
#include "ZentoQuarnCore/Models/QuarnCAStatus.hpp"
#include "ZentoQuarnCore/Models/QuarnLeafCertificateInfo.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <atomic>
#include <chrono>
#include <unordered_map>
#include <vector>

namespace zentoquarn {

// The product's private certificate authority. One manager owns one folder of
// certificate files: the root CA (made by the `openssl` program) and one leaf
// certificate per site name, which it hands to the HTTPS server as ready TLS
// identities, cached in memory.
//
// Every operation runs on the caller's thread and runs openssl to completion
// inside the call. The cache sits behind `lock_`, which is never held while a
// program runs. Work that writes the CA's own files (making the root, signing
// and storing leaves) is serialised per folder, across processes too, so that
// a key is never paired with another run's certificate and serial numbers never
// repeat. What openssl writes is checked under a fresh name and only then
// replaces the file in use, so a failed write leaves the previous files and is
// reported, never passed off as a certificate.
class QuarnTLSManager {
public:
    // How the manager runs openssl: the executable, its arguments and the
    // variables added to the inherited environment. A launch failure throws.
    struct ToolOutput {
        int exitCode = 0;
        std::string standardOutput;
        std::string standardError;
    };
    using ToolRunner =
        std::function<ToolOutput(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                                 const std::map<std::string, std::string>& extraEnvironment)>;

    static constexpr int defaultCacheCapacity = 128;
    static constexpr int minimumCacheCapacity = 8;
    // How often a lookup looks whether another process replaced the root.
    static constexpr std::chrono::seconds rootCheckInterval{1};

    // Without a base directory the folder is "certs" in the product folder.
    // Touches no file.
    explicit QuarnTLSManager(std::optional<std::filesystem::path> baseDirectory = std::nullopt,
                             int maxCacheEntries = defaultCacheCapacity, ToolRunner runTool = processRunner());
    QuarnTLSManager(const QuarnTLSManager&) = delete;
    QuarnTLSManager& operator=(const QuarnTLSManager&) = delete;

    // Runs programs through the kit's process runner.
    static ToolRunner processRunner();

    // Plain file paths; the root's getters keep their established "URL" names.
    const std::filesystem::path& certsDirectory() const { return certsDirectory_; }
    const std::filesystem::path& rootKeyURL() const { return rootKeyURL_; }
    const std::filesystem::path& rootCertPEMURL() const { return rootCertPEMURL_; }
    const std::filesystem::path& rootCertDERURL() const { return rootCertDERURL_; }
    const std::filesystem::path& leavesDirectory() const { return leavesDirectory_; }
    int maxCacheEntries() const { return maxCacheEntries_; }

    // ---- root CA ----------------------------------------------------------
    // Never writes, never fails.
    QuarnCAStatus currentStatus() const;
    // The status when the root is complete; otherwise generateRootCA().
    QuarnCAStatus ensureRootCA();
    // Completes the root. A readable key with its PEM certificate is kept (a
    // missing DER copy is made from the PEM), because a new root silently
    // breaks the trust of every site; only a missing or unreadable key or PEM
    // makes a new key.
    QuarnCAStatus generateRootCA();
    // Deletes the root and every leaf, empties the cache and makes a new root.
    QuarnCAStatus regenerateRootCA();
    // The DER certificate, completing the root first when the file is missing.
    std::optional<platform::Bytes> rootCertificateDERData();
    std::optional<platform::X509Certificate> rootSecCertificate();
    // Whether the system's certificate store trusts the root. On Linux there
    // is no keychain: this asks the system CA store (OpenSSL's default verify
    // paths, so SSL_CERT_FILE / SSL_CERT_DIR move it).
    bool isRootCATrustedInKeychain() const;

    // Texts the desktop host shows; the program never runs them.
    std::string nodeExtraCACertsCommand() const;
    // On Linux these are the shell lines that copy the root into (or remove it
    // from) `systemTrustAnchorPath` and run update-ca-certificates; no macOS
    // tool is involved.
    std::string macOSTrustCommand() const;
    std::string macOSRemoveTrustCommand() const;
    // Where the trust command puts the root in the system's certificate folder.
    static constexpr std::string_view systemTrustAnchorPath =
        "/usr/local/share/ca-certificates/zentoquarn-local-root-ca.crt";

    // ---- leaves and identities --------------------------------------------
    // The identity for a host: the canonical domain's when it covers the host
    // by one label. Cached; minted (and the root made) on first use. Requests
    // for one name at the same time share one mint. A leaf that cannot be
    // stored fails the request, so that the caller learns of it.
    platform::TLSIdentity identity(std::string_view forHost,
                                   const std::optional<std::string>& canonicalDomain = std::nullopt);
    // The identity `identity` would give when it is in the cache now, else
    // nothing; never mints and never runs a program, so a network thread
    // may ask.
    std::optional<platform::TLSIdentity> cachedIdentity(std::string_view forHost,
                                                        const std::optional<std::string>& canonicalDomain);
    // Forces a new leaf for the host.
    platform::TLSIdentity regenerateLeafCertificate(std::string_view forHost);
    // Reports; never fails, never writes.
    QuarnLeafCertificateInfo inspectLeafCertificate(std::string_view forHost) const;
    std::filesystem::path leafCertificatePEMPath(std::string_view forHost) const;
    std::filesystem::path leafKeyPEMPath(std::string_view forHost) const;
    std::string viteHTTPSConfigSnippet(std::string_view forDomain) const;
    void clearCache();

    // True when the host is the certificate domain or exactly one label below it.
    static bool isCoveredByWildcardCertificate(std::string_view host, std::string_view certDomain);
    // The certificate name of a host: trimmed, lowercased, IPv6 brackets removed,
    // and either an IP address or LDH labels of at most 253 characters in all.
    // Throws QuarnTLSError::invalidHostName with the text as given.
    static std::string sanitizeHost(std::string_view raw);

    // Removes what runs of ours that were killed at work left in the
    // temporary folder, private keys among it: leaf work folders
    // ("zentoquarn-leaf-<UUID>") and PKCS#12 bundles
    // ("zentoquarn-p12-<UUID>.p12"). Each is held locked by its run while it
    // works, so one of this user's that no process holds is provably
    // abandoned. Done wherever an identity is obtained; hosts do it at start.
    static void removeWhatKilledRunsLeft();

    // Told of every identity request that fails, with the certificate name
    // and the reason: a TLS client only sees its handshake end, so a host
    // shows why. Called on the requesting thread, outside every lock, once
    // per failed mint (requests that shared it are not told again). Set it
    // before the manager is shared.
    using FailureObserver = std::function<void(const std::string& name, const std::string& reason)>;
    void setFailureObserver(FailureObserver observer) { failureObserver_ = std::move(observer); }

    // For tests and diagnostics: whether a name's identity is cached now.
    bool isCached(const std::string& name) const;

private:
    // The certificate name `identity` uses for a host. Throws
    // QuarnTLSError::invalidHostName for a host no certificate can carry.
    static std::string certificateName(std::string_view forHost, const std::optional<std::string>& canonicalDomain);
    std::optional<std::filesystem::path> resolveOpenSSL() const;
    std::filesystem::path requiredOpenSSLPath() const;
    void runOpenSSL(const std::filesystem::path& openssl, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& extraEnvironment = {}) const;
    std::optional<std::string> runOpenSSLCaptureStdout(const std::filesystem::path& openssl,
                                                       const std::vector<std::string>& arguments) const;
    std::optional<std::string> formattedSHA256Fingerprint(const std::filesystem::path& file) const;

    bool rootKeyPairIsReadable() const;
    void createCertsDirectory() const;
    QuarnCAStatus makeNewRootCA(const std::filesystem::path& openssl);
    void exportRootDER(const std::filesystem::path& openssl);
    void writeDERCopy(const std::filesystem::path& openssl, const std::filesystem::path& pem,
                      const std::filesystem::path& der) const;
    void ensureRootExists();
    // Removes what a run killed while replacing the root or a leaf left in
    // the certificate folders: only the exact names of its staged files.
    // Called with the issuance lock held, which every writer of those files
    // holds too, so each one found is provably abandoned.
    void removeAbandonedStagedFiles() const;

    platform::TLSIdentity obtainIdentity(const std::string& name);
    bool isLeafCertificateValidOnDisk(const std::filesystem::path& openssl,
                                      const std::filesystem::path& certificate) const;
    platform::TLSIdentity mintLeafIdentity(const std::string& name, const std::filesystem::path& openssl);
    void storeLeaf(const std::string& name, const std::filesystem::path& key,
                   const std::filesystem::path& certificate) const;
    platform::TLSIdentity exportAndImportIdentity(const std::filesystem::path& openssl,
                                                  const std::filesystem::path& keyFile,
                                                  const std::filesystem::path& certificateFile,
                                                  platform::WorkFile& bundle) const;
    void cacheIdentity(const std::string& name, const platform::TLSIdentity& identity, std::uint64_t epoch);
    // Another process (a `secure` that made a new root) may replace the root
    // while identities of the old one sit in the cache: browsers would then
    // be shown leaves the trusted root never signed. Looks at the root's file
    // at most once per `rootCheckInterval` and, when it changed, drops the
    // cached identities the root now in place did not sign.
    void forgetIdentitiesOfAReplacedRoot();

    std::filesystem::path certsDirectory_;
    std::filesystem::path rootKeyURL_;
    std::filesystem::path rootCertPEMURL_;
    std::filesystem::path rootCertDERURL_;
    std::filesystem::path leavesDirectory_;
    int maxCacheEntries_;
    ToolRunner runTool_;
    FailureObserver failureObserver_;

    // Guards the three fields below; held only for lookups and stores.
    mutable std::mutex lock_;
    QuarnIdentityCache identityCache_;
    // Mints in progress, shared by every request for the same name.
    std::unordered_map<std::string, std::shared_future<platform::TLSIdentity>> mintsInProgress_;
    // Bumped when the cache is emptied, so that a mint that began before does
    // not put an identity of the old root back.
    std::uint64_t cacheEpoch_ = 0;
    // The root certificate file's time and size when last looked at.
    struct RootFileStamp {
        std::filesystem::file_time_type modified{};
        std::uintmax_t size = 0;
        bool operator==(const RootFileStamp&) const = default;
    };
    std::optional<RootFileStamp> rootStamp_;
    // When the root's file is looked at next (steady clock, nanoseconds).
    std::atomic<std::int64_t> nextRootCheck_{0};
};

} // namespace zentoquarn
