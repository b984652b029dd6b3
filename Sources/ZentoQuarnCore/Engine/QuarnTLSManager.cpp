#include "ZentoQuarnCore/Engine/QuarnTLSManager.hpp"

#include "Platform/FilePath.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/Bundle.hpp"
#include "Platform/Bytes.hpp"
#include "Platform/FolderLock.hpp"
#include "Platform/IPAddress.hpp"
#include "Platform/Paths.hpp"
#include "Platform/ReadFile.hpp"
#include "Platform/SHA256.hpp"
#include "Platform/SystemTrustStore.hpp"
#include "Platform/UUID.hpp"
#include "Platform/WorkFolder.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoKit/Utilities/ZentoBinaryLocator.hpp"
#include "ZentoKit/Utilities/ZentoChecksum.hpp"
#include "ZentoKit/Utilities/ZentoProcessRunner.hpp"
#include "ZentoQuarnCore/Models/ProductIdentity.hpp"

#include <algorithm>
#include <array>
#include <sstream>
#include <stdexcept>

namespace zentoquarn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRootKeyFileName = "zentoquarn-ca.key";
constexpr std::string_view kRootPEMFileName = "zentoquarn-ca.pem";
constexpr std::string_view kRootDERFileName = "ZentoQuarn Local Root CA.cer";
constexpr std::string_view kRootConfigFileName = "ca-ext.cnf";
constexpr std::string_view kLeavesFolderName = "sites";
constexpr std::string_view kSubjectSummary = "CN=ZentoQuarn Local Root CA, O=Kelvane";

constexpr std::array<std::string_view, 3> kOpenSSLCandidates = {"/opt/homebrew/bin/openssl", "/usr/local/bin/openssl",
                                                                "/usr/bin/openssl"};

constexpr std::int64_t kFingerprintChunkSize = 1048576;
constexpr std::size_t kMaxHostLength = 253;
constexpr std::size_t kMaxLabelLength = 63;
constexpr std::string_view kLeafValidityDays = "397";
// A leaf with less than 30 days left is minted again rather than reused.
constexpr std::string_view kLeafRenewalWindowSeconds = "2592000";
// Carries the PKCS#12 pass phrase to openssl without putting it on the command line.
constexpr std::string_view kPassphraseVariable = "ZENTOQUARN_PKCS12_PASSPHRASE";

constexpr std::string_view kRootConfiguration = "[req]\n"
                                                "distinguished_name = req_distinguished_name\n"
                                                "x509_extensions = v3_ca\n"
                                                "prompt = no\n"
                                                "\n"
                                                "[req_distinguished_name]\n"
                                                "CN = ZentoQuarn Local Root CA\n"
                                                "O = Kelvane\n"
                                                "OU = ZentoQuarn Local Development CA\n"
                                                "\n"
                                                "[v3_ca]\n"
                                                "subjectKeyIdentifier = hash\n"
                                                "authorityKeyIdentifier = keyid:always,issuer\n"
                                                "basicConstraints = critical, CA:true, pathlen:0\n"
                                                "keyUsage = critical, digitalSignature, cRLSign, keyCertSign";

constexpr auto kPrivateFileMode = fs::perms::owner_read | fs::perms::owner_write;

// Removes a file or folder when the scope ends, whatever happened; a failure
// to remove is of no consequence to the caller.
class RemoveOnExit {
public:
    explicit RemoveOnExit(fs::path path) : path_(std::move(path)) {}
    ~RemoveOnExit() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;

private:
    fs::path path_;
};

bool fileExists(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

// An empty key or certificate (left by a write that ran out of space) is as
// good as none.
bool nonEmptyFileExists(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return !error && size > 0;
}

// A fresh name beside `target`, where a new version of it is written and
// checked before it replaces the file in use.
fs::path stagingPath(const fs::path& target) {
    return target.parent_path() / ("." + target.filename().string() + "." + platform::UUID().string() + ".new");
}

void removeIgnoringFailure(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// The name of the file that a staging name (above) stands for, also when it
// names the temporary file of an atomic write of one; absent for any other
// name. Only this exact form is ever removed as a leftover.
std::optional<std::string> stagedFileName(std::string_view name) {
    constexpr std::string_view kSuffix = ".new";
    constexpr std::size_t kUUIDLength = 36;
    const std::optional<std::string> writeTarget = platform::atomicWriteTargetName(name);
    std::string_view staged = writeTarget ? std::string_view(*writeTarget) : name;
    if (!staged.starts_with('.') || !staged.ends_with(kSuffix) || staged.size() < 3 + kUUIDLength + kSuffix.size()) {
        return std::nullopt;
    }
    staged.remove_prefix(1);
    staged.remove_suffix(kSuffix.size());
    const std::string_view uuid = staged.substr(staged.size() - kUUIDLength);
    std::string_view base = staged.substr(0, staged.size() - kUUIDLength);
    const auto parsed = platform::UUID::parse(uuid);
    if (!base.ends_with('.') || base.size() < 2 || !parsed || parsed->string() != uuid) {
        return std::nullopt;
    }
    base.remove_suffix(1);
    return std::string(base);
}

// Removes the regular files of `folder` whose staged name passes `isOurs`.
template <typename Predicate> void removeStagedFiles(const fs::path& folder, Predicate isOurs) {
    std::error_code error;
    for (fs::directory_iterator entries(folder, error), end; !error && entries != end; entries.increment(error)) {
        const auto staged = stagedFileName(entries->path().filename().string());
        std::error_code statError;
        if (staged && isOurs(*staged) && entries->symlink_status(statError).type() == fs::file_type::regular) {
            removeIgnoringFailure(entries->path());
        }
    }
}

constexpr std::string_view kLeafWorkFolderPrefix = "zentoquarn-leaf-";
constexpr std::string_view kBundlePrefix = "zentoquarn-p12-";
constexpr std::string_view kBundleSuffix = ".p12";

// Exactly a UUID in the form the program writes it (upper case).
bool isUUIDText(std::string_view text) {
    const auto parsed = platform::UUID::parse(text);
    return parsed && parsed->string() == text;
}

// openssl reported success, but what it wrote cannot be used (a full disk
// can leave empty files behind an exit status of 0).
QuarnTLSError unusableOutput(const fs::path& folder) {
    return QuarnTLSError::commandFailed("the files written in " + folder.string() +
                                        " are empty or unreadable (is the disk full?); nothing was replaced");
}

bool isReadableDERCertificate(const fs::path& file) {
    try {
        return platform::X509Certificate::fromDER(platform::bytesFromString(platform::readWholeFile(file)))
            .has_value();
    } catch (const std::exception&) {
        return false;
    }
}

using platform::isExecutableFile;

// Creates a folder that will hold private keys; a folder made here is 0700.
void createPrivateFolder(const fs::path& folder) {
    bool existed = fs::is_directory(folder);
    fs::create_directories(folder);
    if (!existed) {
        std::error_code ignored;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ignored);
    }
}

// "AB:CD:..." from 64 hexadecimal digits in either case.
std::string colonSeparatedPairs(std::string_view hex) {
    std::string text;
    text.reserve(hex.size() / 2 * 3);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        if (!text.empty()) {
            text.push_back(':');
        }
        text.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(hex[i]))));
        text.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(hex[i + 1]))));
    }
    return text;
}

void eraseAll(std::string& text, std::string_view what) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) {
        text.erase(at, what.size());
    }
}

bool isLDHLabel(std::string_view label) {
    if (label.empty() || label.size() > kMaxLabelLength || label.front() == '-' || label.back() == '-') {
        return false;
    }
    return std::all_of(label.begin(), label.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::string subjectAlternativeNames(const std::string& name) {
    if (platform::isIPAddress(name)) {
        return "IP:" + name;
    }
    return "DNS:" + name + ", DNS:*." + name;
}

std::string leafExtensions(const std::string& name) {
    return "authorityKeyIdentifier=keyid,issuer\n"
           "basicConstraints=CA:FALSE\n"
           "keyUsage = digitalSignature, nonRepudiation, keyEncipherment, dataEncipherment\n"
           "extendedKeyUsage = serverAuth\n"
           "subjectAltName = " +
           subjectAlternativeNames(name);
}

// A common name holds at most 64 characters; a longer host name is named by
// the alternative names alone, which is what clients check anyway.
std::string leafSubject(const std::string& name) {
    constexpr std::size_t kMaxCommonNameLength = 64;
    std::string organisation = "/O=ZentoQuarn Local Leaf";
    return name.size() <= kMaxCommonNameLength ? "/CN=" + name + organisation : organisation;
}

std::string failureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

// Protects only one short-lived bundle: never stored, never shown.
std::string freshPassphrase() {
    std::string text = platform::UUID().string();
    text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
    return text;
}

std::optional<std::string> pemCertificateSHA256Fingerprint(const fs::path& file) {
    const auto certificate = platform::X509Certificate::fromPEMFile(file);
    if (!certificate) {
        return std::nullopt;
    }
    const platform::Bytes der = certificate->derBytes();
    if (der.empty()) {
        return std::nullopt;
    }
    auto digest = platform::SHA256::digest(std::string_view(reinterpret_cast<const char*>(der.data()), der.size()));
    return colonSeparatedPairs(platform::hexString(digest.data(), digest.size()));
}

} // namespace

// ---- construction and tools -----------------------------------------------

QuarnTLSManager::QuarnTLSManager(std::optional<fs::path> baseDirectory, int maxCacheEntries, ToolRunner runTool)
    : certsDirectory_(baseDirectory ? *baseDirectory : ProductIdentity::productFolder() / "certs"),
      rootKeyURL_(certsDirectory_ / kRootKeyFileName), rootCertPEMURL_(certsDirectory_ / kRootPEMFileName),
      rootCertDERURL_(certsDirectory_ / kRootDERFileName), leavesDirectory_(certsDirectory_ / kLeavesFolderName),
      maxCacheEntries_(std::max(maxCacheEntries, minimumCacheCapacity)), runTool_(std::move(runTool)),
      identityCache_(static_cast<std::size_t>(maxCacheEntries_)) {}

QuarnTLSManager::ToolRunner QuarnTLSManager::processRunner() {
    return [](const fs::path& executable, const std::vector<std::string>& arguments,
              const std::map<std::string, std::string>& extraEnvironment) {
        std::optional<std::map<std::string, std::string>> environment;
        if (!extraEnvironment.empty()) {
            environment = extraEnvironment;
        }
        auto result = zentokit::ZentoProcessRunner::run(executable, arguments, std::nullopt, environment,
                                                        /*captureFullStdout=*/true);
        return ToolOutput{result.exitCode, result.stdoutString(), result.stderrString()};
    };
}

std::optional<fs::path> QuarnTLSManager::resolveOpenSSL() const {
    for (std::string_view candidate : kOpenSSLCandidates) {
        if (isExecutableFile(candidate)) {
            return fs::path(candidate);
        }
    }
    return zentokit::ZentoBinaryLocator::locate("openssl", platform::Bundle::main());
}

fs::path QuarnTLSManager::requiredOpenSSLPath() const {
    auto openssl = resolveOpenSSL();
    if (!openssl) {
        throw QuarnTLSError::openSSLNotFound();
    }
    return *openssl;
}

void QuarnTLSManager::runOpenSSL(const fs::path& openssl, const std::vector<std::string>& arguments,
                                 const std::map<std::string, std::string>& extraEnvironment) const {
    ToolOutput output = runTool_(openssl, arguments, extraEnvironment);
    if (output.exitCode == 0) {
        return;
    }
    std::string message = platform::trimmed(output.standardError);
    if (message.empty()) {
        message = "exit " + std::to_string(output.exitCode);
    }
    throw QuarnTLSError::commandFailed(message);
}

std::optional<std::string> QuarnTLSManager::runOpenSSLCaptureStdout(const fs::path& openssl,
                                                                    const std::vector<std::string>& arguments) const {
    try {
        ToolOutput output = runTool_(openssl, arguments, {});
        if (output.exitCode != 0 || !platform::isValidUTF8(output.standardOutput)) {
            return std::nullopt;
        }
        return output.standardOutput;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> QuarnTLSManager::formattedSHA256Fingerprint(const fs::path& file) const {
    try {
        std::string hex = zentokit::ZentoChecksum::sha256(file, kFingerprintChunkSize);
        if (hex.empty()) {
            return std::nullopt;
        }
        return colonSeparatedPairs(hex);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// ---- root CA ----------------------------------------------------------------

QuarnCAStatus QuarnTLSManager::currentStatus() const {
    QuarnCAStatus status;
    status.isGenerated =
        nonEmptyFileExists(rootKeyURL_) && nonEmptyFileExists(rootCertPEMURL_) && nonEmptyFileExists(rootCertDERURL_);
    status.certsDirectory = certsDirectory_;
    status.rootCertPEMPath = rootCertPEMURL_;
    status.rootCertDERPath = rootCertDERURL_;
    if (status.isGenerated) {
        status.fingerprintSHA256 = formattedSHA256Fingerprint(rootCertDERURL_);
    }
    status.subjectSummary = kSubjectSummary;
    if (auto openssl = resolveOpenSSL()) {
        status.openSSLPath = openssl->string();
    }
    return status;
}

QuarnCAStatus QuarnTLSManager::ensureRootCA() {
    QuarnCAStatus status = currentStatus();
    if (status.isGenerated) {
        return status;
    }
    return generateRootCA();
}

QuarnCAStatus QuarnTLSManager::generateRootCA() {
    fs::path openssl = requiredOpenSSLPath();
    createCertsDirectory();
    platform::FolderLock issuance(certsDirectory_);
    removeAbandonedStagedFiles();
    // Another thread or process may have completed the root while this one waited.
    if (rootKeyPairIsReadable()) {
        if (!isReadableDERCertificate(rootCertDERURL_)) {
            exportRootDER(openssl);
        }
        return currentStatus();
    }
    return makeNewRootCA(openssl);
}

QuarnCAStatus QuarnTLSManager::regenerateRootCA() {
    clearCache();
    createCertsDirectory();
    platform::FolderLock issuance(certsDirectory_);
    removeAbandonedStagedFiles();
    removeIgnoringFailure(rootKeyURL_);
    removeIgnoringFailure(rootCertPEMURL_);
    removeIgnoringFailure(rootCertDERURL_);
    std::error_code ignored;
    fs::remove_all(leavesDirectory_, ignored);
    return makeNewRootCA(requiredOpenSSLPath());
}

void QuarnTLSManager::removeAbandonedStagedFiles() const {
    removeStagedFiles(certsDirectory_, [](const std::string& file) {
        return file == kRootKeyFileName || file == kRootPEMFileName || file == kRootDERFileName;
    });
    removeStagedFiles(leavesDirectory_,
                      [](const std::string& file) { return file.ends_with(".key") || file.ends_with(".crt"); });
}

bool QuarnTLSManager::rootKeyPairIsReadable() const {
    return fileExists(rootKeyURL_) && fileExists(rootCertPEMURL_) &&
           platform::TLSIdentity::fromPEMFiles(rootKeyURL_, rootCertPEMURL_).has_value();
}

void QuarnTLSManager::createCertsDirectory() const {
    createPrivateFolder(certsDirectory_);
}

QuarnCAStatus QuarnTLSManager::makeNewRootCA(const fs::path& openssl) {
    fs::path configuration = certsDirectory_ / kRootConfigFileName;
    platform::writeFileAtomically(configuration, kRootConfiguration);
    RemoveOnExit removeConfiguration(configuration);

    // The new root is written beside the old one and replaces it only once
    // all three files are complete, so a failure leaves the old root in use.
    const fs::path newKey = stagingPath(rootKeyURL_);
    const fs::path newPEM = stagingPath(rootCertPEMURL_);
    const fs::path newDER = stagingPath(rootCertDERURL_);
    RemoveOnExit removeKey(newKey);
    RemoveOnExit removePEM(newPEM);
    RemoveOnExit removeDER(newDER);

    runOpenSSL(openssl, {"req", "-x509", "-new", "-nodes", "-newkey", "rsa:2048", "-keyout", newKey.string(), "-sha256",
                         "-days", "3650", "-config", configuration.string(), "-extensions", "v3_ca", "-out",
                         newPEM.string()});
    std::error_code ignored;
    fs::permissions(newKey, kPrivateFileMode, fs::perm_options::replace, ignored);
    if (!platform::TLSIdentity::fromPEMFiles(newKey, newPEM)) {
        throw unusableOutput(certsDirectory_);
    }
    writeDERCopy(openssl, newPEM, newDER);

    fs::rename(newKey, rootKeyURL_);
    fs::rename(newPEM, rootCertPEMURL_);
    fs::rename(newDER, rootCertDERURL_);
    return currentStatus();
}

void QuarnTLSManager::exportRootDER(const fs::path& openssl) {
    const fs::path newDER = stagingPath(rootCertDERURL_);
    RemoveOnExit removeDER(newDER);
    writeDERCopy(openssl, rootCertPEMURL_, newDER);
    fs::rename(newDER, rootCertDERURL_);
}

void QuarnTLSManager::writeDERCopy(const fs::path& openssl, const fs::path& pem, const fs::path& der) const {
    runOpenSSL(openssl, {"x509", "-in", pem.string(), "-outform", "DER", "-out", der.string()});
    if (!isReadableDERCertificate(der)) {
        throw unusableOutput(certsDirectory_);
    }
}

void QuarnTLSManager::ensureRootExists() {
    // A root whose files are there but do not read as a matching pair counts
    // as missing, as a partial one does.
    if (!currentStatus().isGenerated || !rootKeyPairIsReadable()) {
        generateRootCA();
    }
}

std::optional<platform::Bytes> QuarnTLSManager::rootCertificateDERData() {
    if (!nonEmptyFileExists(rootCertDERURL_) && !currentStatus().isGenerated) {
        try {
            generateRootCA();
        } catch (const std::exception&) {
            // Reported as no certificate below.
        }
    }
    try {
        return platform::bytesFromString(platform::readWholeFile(rootCertDERURL_));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<platform::X509Certificate> QuarnTLSManager::rootSecCertificate() {
    auto der = rootCertificateDERData();
    if (!der) {
        return std::nullopt;
    }
    return platform::X509Certificate::fromDER(*der);
}

bool QuarnTLSManager::isRootCATrustedInKeychain() const {
    if (!fileExists(rootCertPEMURL_)) {
        return false;
    }
    return platform::SystemTrustStore::trusts(rootCertPEMURL_);
}

std::string QuarnTLSManager::nodeExtraCACertsCommand() const {
    return "export NODE_EXTRA_CA_CERTS=\"" + rootCertPEMURL_.string() + "\"";
}

std::string QuarnTLSManager::macOSTrustCommand() const {
    return "sudo cp \"" + rootCertPEMURL_.string() + "\" " + std::string(systemTrustAnchorPath) +
           " && sudo update-ca-certificates";
}

std::string QuarnTLSManager::macOSRemoveTrustCommand() const {
    // Appended in order: GCC 12 warns (-Warray-bounds) inside libstdc++ when
    // a literal is put in front of a temporary string.
    std::string command = "sudo rm -f ";
    command += systemTrustAnchorPath;
    command += " && sudo update-ca-certificates --fresh";
    return command;
}

// ---- host names -------------------------------------------------------------

std::string QuarnTLSManager::sanitizeHost(std::string_view raw) {
    std::string name(platform::trimmedOf(platform::lowercased(platform::trimmed(raw)), "[]"));

    if (name.empty() || name.size() > kMaxHostLength) {
        throw QuarnTLSError::invalidHostName(std::string(raw));
    }
    if (platform::isIPAddress(name)) {
        return name;
    }
    // Only letter-digit-hyphen labels reach a file name or an openssl argument.
    std::string_view rest = name;
    while (true) {
        auto dot = rest.find('.');
        if (!isLDHLabel(rest.substr(0, dot))) {
            throw QuarnTLSError::invalidHostName(std::string(raw));
        }
        if (dot == std::string_view::npos) {
            return name;
        }
        rest.remove_prefix(dot + 1);
    }
}

bool QuarnTLSManager::isCoveredByWildcardCertificate(std::string_view host, std::string_view certDomain) {
    std::string lowerHost = platform::lowercased(host);
    std::string lowerDomain = platform::lowercased(certDomain);
    if (lowerHost == lowerDomain) {
        return true;
    }
    std::string suffix = "." + lowerDomain;
    if (lowerHost.size() <= suffix.size() ||
        lowerHost.compare(lowerHost.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    return lowerHost.find('.') == lowerHost.size() - suffix.size();
}

// ---- identities -------------------------------------------------------------

std::string QuarnTLSManager::certificateName(std::string_view forHost,
                                             const std::optional<std::string>& canonicalDomain) {
    std::string name = sanitizeHost(forHost);
    if (canonicalDomain) {
        try {
            std::string canonical = sanitizeHost(*canonicalDomain);
            if (isCoveredByWildcardCertificate(name, canonical)) {
                name = canonical;
            }
        } catch (const QuarnTLSError&) {
            // An unusable canonical domain leaves the host its own certificate.
        }
    }
    return name;
}

std::optional<platform::TLSIdentity> QuarnTLSManager::cachedIdentity(
    std::string_view forHost, const std::optional<std::string>& canonicalDomain) {
    std::string name;
    try {
        name = certificateName(forHost, canonicalDomain);
    } catch (const QuarnTLSError&) {
        return std::nullopt;
    }
    forgetIdentitiesOfAReplacedRoot();
    std::lock_guard guard(lock_);
    return identityCache_.lookup(name);
}

platform::TLSIdentity QuarnTLSManager::identity(std::string_view forHost,
                                                const std::optional<std::string>& canonicalDomain) {
    const std::string name = certificateName(forHost, canonicalDomain);
    forgetIdentitiesOfAReplacedRoot();

    std::promise<platform::TLSIdentity> result;
    std::shared_future<platform::TLSIdentity> sharedMint;
    std::uint64_t epoch = 0;
    {
        std::lock_guard guard(lock_);
        if (auto cached = identityCache_.lookup(name)) {
            return *cached;
        }
        if (auto running = mintsInProgress_.find(name); running != mintsInProgress_.end()) {
            sharedMint = running->second;
        } else {
            mintsInProgress_.emplace(name, result.get_future().share());
            epoch = cacheEpoch_;
        }
    }
    if (sharedMint.valid()) {
        return sharedMint.get();
    }

    try {
        platform::TLSIdentity made = obtainIdentity(name);
        {
            // One step, so that no request falls between the two and mints again.
            std::lock_guard guard(lock_);
            mintsInProgress_.erase(name);
            if (epoch == cacheEpoch_) {
                identityCache_.store(name, made);
            }
        }
        result.set_value(made);
        return made;
    } catch (...) {
        {
            std::lock_guard guard(lock_);
            mintsInProgress_.erase(name);
        }
        result.set_exception(std::current_exception());
        if (failureObserver_) failureObserver_(name, failureText(std::current_exception()));
        throw;
    }
}

platform::TLSIdentity QuarnTLSManager::regenerateLeafCertificate(std::string_view forHost) {
    std::string name = sanitizeHost(forHost);
    std::uint64_t epoch = 0;
    {
        std::lock_guard guard(lock_);
        identityCache_.remove(name);
        epoch = cacheEpoch_;
    }
    removeIgnoringFailure(leafCertificatePEMPath(name));
    removeIgnoringFailure(leafKeyPEMPath(name));

    removeWhatKilledRunsLeft();
    ensureRootExists();
    fs::path openssl = requiredOpenSSLPath();
    createPrivateFolder(leavesDirectory_);
    platform::TLSIdentity made = mintLeafIdentity(name, openssl);
    cacheIdentity(name, made, epoch);
    return made;
}

void QuarnTLSManager::cacheIdentity(const std::string& name, const platform::TLSIdentity& identity,
                                    std::uint64_t epoch) {
    std::lock_guard guard(lock_);
    if (epoch == cacheEpoch_) {
        identityCache_.store(name, identity);
    }
}

void QuarnTLSManager::forgetIdentitiesOfAReplacedRoot() {
    const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    std::int64_t due = nextRootCheck_.load(std::memory_order_relaxed);
    const std::int64_t next = now + std::chrono::nanoseconds(rootCheckInterval).count();
    if (now < due || !nextRootCheck_.compare_exchange_strong(due, next, std::memory_order_relaxed)) {
        return;
    }
    std::optional<RootFileStamp> stamp;
    std::error_code timeError;
    std::error_code sizeError;
    RootFileStamp seen{fs::last_write_time(rootCertPEMURL_, timeError), fs::file_size(rootCertPEMURL_, sizeError)};
    if (!timeError && !sizeError) {
        stamp = seen;
    }
    {
        std::lock_guard guard(lock_);
        if (stamp == rootStamp_) {
            return;
        }
    }
    const auto root = stamp ? platform::X509Certificate::fromPEMFile(rootCertPEMURL_) : std::nullopt;
    std::lock_guard guard(lock_);
    rootStamp_ = stamp;
    // With no readable root, what is cached stays until one is back.
    if (root && identityCache_.removeUnlessIssuedBy(*root) > 0) {
        // A mint that began under the old root must not put its leaf back.
        ++cacheEpoch_;
    }
}

void QuarnTLSManager::clearCache() {
    std::lock_guard guard(lock_);
    identityCache_.clear();
    ++cacheEpoch_;
}

bool QuarnTLSManager::isCached(const std::string& name) const {
    std::lock_guard guard(lock_);
    return identityCache_.contains(name);
}

void QuarnTLSManager::removeWhatKilledRunsLeft() {
    const fs::path temporary = platform::Paths::temp();
    std::error_code error;
    for (fs::directory_iterator entries(temporary, error), end; !error && entries != end; entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        const std::string_view text = name;
        if (text.starts_with(kLeafWorkFolderPrefix) && isUUIDText(text.substr(kLeafWorkFolderPrefix.size()))) {
            platform::WorkFolder::removeIfAbandoned(entries->path());
        } else if (text.starts_with(kBundlePrefix) && text.ends_with(kBundleSuffix) &&
                   isUUIDText(text.substr(kBundlePrefix.size(),
                                          text.size() - kBundlePrefix.size() - kBundleSuffix.size()))) {
            platform::WorkFile::removeIfAbandoned(entries->path());
        }
    }
}

platform::TLSIdentity QuarnTLSManager::obtainIdentity(const std::string& name) {
    removeWhatKilledRunsLeft();
    ensureRootExists();
    fs::path openssl = requiredOpenSSLPath();
    createPrivateFolder(leavesDirectory_);

    fs::path certificate = leafCertificatePEMPath(name);
    fs::path key = leafKeyPEMPath(name);
    if (fileExists(certificate) && fileExists(key) && isLeafCertificateValidOnDisk(openssl, certificate)) {
        try {
            // Held locked while the export runs, so that a run killed
            // meanwhile is known by its bundle and the next one removes it.
            platform::WorkFile bundle(platform::Paths::temp() / (std::string(kBundlePrefix) +
                                                                 platform::UUID().string() + std::string(kBundleSuffix)));
            return exportAndImportIdentity(openssl, key, certificate, bundle);
        } catch (const std::exception&) {
            // A stored pair that cannot be exported is replaced by a fresh mint.
        }
    }
    return mintLeafIdentity(name, openssl);
}

bool QuarnTLSManager::isLeafCertificateValidOnDisk(const fs::path& openssl, const fs::path& certificate) const {
    if (!fileExists(rootCertPEMURL_)) {
        return false;
    }
    try {
        if (runTool_(openssl, {"verify", "-CAfile", rootCertPEMURL_.string(), certificate.string()}, {}).exitCode !=
            0) {
            return false;
        }
        return runTool_(
                   openssl,
                   {"x509", "-checkend", std::string(kLeafRenewalWindowSeconds), "-noout", "-in", certificate.string()},
                   {})
                   .exitCode == 0;
    } catch (const std::exception&) {
        return false;
    }
}

platform::TLSIdentity QuarnTLSManager::mintLeafIdentity(const std::string& name, const fs::path& openssl) {
    // Held locked while the mint runs, so that a run killed meanwhile is
    // known by its folder and the next one removes what it left.
    platform::WorkFolder work(platform::Paths::temp() / (std::string(kLeafWorkFolderPrefix) + platform::UUID().string()));
    fs::path key = work.path() / "leaf.key";
    fs::path request = work.path() / "leaf.csr";
    fs::path certificate = work.path() / "leaf.crt";
    fs::path extensions = work.path() / "leaf.ext";

    platform::writeFileAtomically(extensions, leafExtensions(name));
    runOpenSSL(openssl, {"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", key.string(), "-out",
                         request.string(), "-subj", leafSubject(name)});
    {
        // openssl keeps the next serial number in a file beside the root, so
        // two signings at once could hand out the same number; storing under
        // the same lock also keeps each stored key with its own certificate.
        platform::FolderLock issuance(certsDirectory_);
        removeAbandonedStagedFiles();
        runOpenSSL(openssl, {"x509", "-req", "-in", request.string(), "-CA", rootCertPEMURL_.string(), "-CAkey",
                             rootKeyURL_.string(), "-CAcreateserial", "-out", certificate.string(), "-days",
                             std::string(kLeafValidityDays), "-sha256", "-extfile", extensions.string()});
        storeLeaf(name, key, certificate);
    }
    platform::WorkFile bundle(work.path() / "leaf.p12");
    return exportAndImportIdentity(openssl, key, certificate, bundle);
}

void QuarnTLSManager::storeLeaf(const std::string& name, const fs::path& key, const fs::path& certificate) const {
    // Both files are written and checked under fresh names first, so a failed
    // write (a full disk) leaves the stored pair as it was and is reported:
    // the command that asked for the certificate must not claim it exists.
    const fs::path storedCertificate = leafCertificatePEMPath(name);
    const fs::path storedKey = leafKeyPEMPath(name);
    const fs::path newCertificate = stagingPath(storedCertificate);
    const fs::path newKey = stagingPath(storedKey);
    RemoveOnExit removeCertificate(newCertificate);
    RemoveOnExit removeKey(newKey);
    platform::writeFileAtomically(newKey, platform::readWholeFile(key), 0600, 0700);
    platform::writeFileAtomically(newCertificate, platform::readWholeFile(certificate), 0644, 0700);
    if (!platform::TLSIdentity::fromPEMFiles(newKey, newCertificate)) {
        throw unusableOutput(leavesDirectory_);
    }
    fs::rename(newCertificate, storedCertificate);
    fs::rename(newKey, storedKey);
}

platform::TLSIdentity QuarnTLSManager::exportAndImportIdentity(const fs::path& openssl, const fs::path& keyFile,
                                                               const fs::path& certificateFile,
                                                               platform::WorkFile& bundle) const {
    std::string passphrase = freshPassphrase();
    std::map<std::string, std::string> environment{{std::string(kPassphraseVariable), passphrase}};
    std::exception_ptr lastFailure;
    // Older consumers read only the legacy encryption; the current one is the fallback.
    for (bool legacy : {true, false}) {
        // Emptied rather than removed: the file stays the one held locked,
        // and no earlier attempt's bytes can be read as this one's.
        bundle.truncate();
        std::vector<std::string> arguments{"pkcs12", "-export"};
        if (legacy) {
            arguments.emplace_back("-legacy");
        }
        arguments.insert(arguments.end(), {"-inkey", keyFile.string(), "-in", certificateFile.string(), "-certfile",
                                           rootCertPEMURL_.string(), "-out", bundle.path().string(), "-passout",
                                           "env:" + std::string(kPassphraseVariable)});
        try {
            runOpenSSL(openssl, arguments, environment);
            platform::Bytes bytes = platform::bytesFromString(platform::readWholeFile(bundle.path()));
            try {
                return platform::TLSIdentity::fromPKCS12(bytes, passphrase);
            } catch (const platform::TLSIdentityImportError& failure) {
                throw QuarnTLSError::identityImportFailed(failure.code());
            }
        } catch (...) {
            lastFailure = std::current_exception();
        }
    }
    std::rethrow_exception(lastFailure);
}

// ---- leaf files and inspection ----------------------------------------------

namespace {

// The file name of a certificate name: lowercased, with ":" (IPv6) and "/"
// replaced so that the file always stays inside the leaves folder.
std::string leafFileStem(std::string_view host) {
    std::string stem = platform::lowercased(host);
    std::replace(stem.begin(), stem.end(), ':', '_');
    std::replace(stem.begin(), stem.end(), '/', '_');
    return stem;
}

} // namespace

fs::path QuarnTLSManager::leafCertificatePEMPath(std::string_view forHost) const {
    return leavesDirectory_ / (leafFileStem(forHost) + ".crt");
}

fs::path QuarnTLSManager::leafKeyPEMPath(std::string_view forHost) const {
    return leavesDirectory_ / (leafFileStem(forHost) + ".key");
}

QuarnLeafCertificateInfo QuarnTLSManager::inspectLeafCertificate(std::string_view forHost) const {
    QuarnLeafCertificateInfo info;
    bool acceptable = true;
    try {
        info.domain = sanitizeHost(forHost);
    } catch (const QuarnTLSError&) {
        info.domain = platform::lowercased(forHost);
        acceptable = false;
    }
    info.certPEMPath = leafCertificatePEMPath(info.domain);
    info.keyPEMPath = leafKeyPEMPath(info.domain);
    info.sanEntries = platform::isIPAddress(info.domain) ? std::vector<std::string>{info.domain}
                                                         : std::vector<std::string>{info.domain, "*." + info.domain};
    // A name that fails the check is reported, but never reaches a file or openssl.
    if (!acceptable || !fileExists(info.certPEMPath) || !fileExists(info.keyPEMPath)) {
        return info;
    }
    info.existsOnDisk = true;
    info.fingerprintSHA256 = pemCertificateSHA256Fingerprint(info.certPEMPath);

    auto openssl = resolveOpenSSL();
    if (!openssl) {
        return info;
    }
    info.isSignedByCurrentCA = isLeafCertificateValidOnDisk(*openssl, info.certPEMPath);
    auto output = runOpenSSLCaptureStdout(*openssl, {"x509", "-in", info.certPEMPath.string(), "-noout", "-dates",
                                                     "-fingerprint", "-sha256", "-ext", "subjectAltName"});
    if (!output) {
        return info;
    }
    constexpr std::string_view kNotBefore = "notBefore=";
    constexpr std::string_view kNotAfter = "notAfter=";
    constexpr std::string_view kFingerprint = "sha256 fingerprint=";
    for (std::string_view rawLine : platform::splitLines(*output)) {
        std::string line(platform::trimmedBlanks(rawLine));
        if (line.rfind(kNotBefore, 0) == 0) {
            info.notBefore = line.substr(kNotBefore.size());
        } else if (line.rfind(kNotAfter, 0) == 0) {
            info.notAfter = line.substr(kNotAfter.size());
        } else if (!info.fingerprintSHA256 && platform::asciiLowercased(line).rfind(kFingerprint, 0) == 0) {
            info.fingerprintSHA256 = line.substr(kFingerprint.size());
        } else if (line.find("DNS:") != std::string::npos || line.find("IP Address:") != std::string::npos) {
            std::vector<std::string> entries;
            std::stringstream pieces(line);
            for (std::string piece; std::getline(pieces, piece, ',');) {
                piece = std::string(platform::trimmedBlanks(piece));
                eraseAll(piece, "DNS:");
                eraseAll(piece, "IP Address:");
                if (!piece.empty()) {
                    entries.push_back(piece);
                }
            }
            if (!entries.empty()) {
                info.sanEntries = std::move(entries);
            }
        }
    }
    return info;
}

std::string QuarnTLSManager::viteHTTPSConfigSnippet(std::string_view forDomain) const {
    return "import fs from 'node:fs'\n"
           "\n"
           "// vite.config.ts\n"
           "server: {\n"
           "  host: '" +
           std::string(forDomain) +
           "',\n"
           "  https: {\n"
           "    key: fs.readFileSync('" +
           leafKeyPEMPath(forDomain).string() +
           "'),\n"
           "    cert: fs.readFileSync('" +
           leafCertificatePEMPath(forDomain).string() +
           "'),\n"
           "  },\n"
           "}";
}

} // namespace zentoquarn
