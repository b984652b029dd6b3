#include "Platform/NSSTrustStore.hpp"

#include "Platform/ReadFile.hpp"
#include "Platform/Subprocess.hpp"
#include "Platform/Text.hpp"
#include "Platform/X509Certificate.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace platform {

namespace {

namespace fs = std::filesystem;

// The file every NSS database in the SQLite format has.
constexpr std::string_view kCertificateFile = "cert9.db";
// Where Firefox keeps its profiles, relative to the home folder: its own
// folder, the snap's and the Flatpak's (the last with its XDG folder too).
// The XDG location proper is below the configuration folder.
constexpr std::string_view kFirefoxProfileFolders[] = {
    ".mozilla/firefox",
    "snap/firefox/common/.mozilla/firefox",
    ".var/app/org.mozilla.firefox/.mozilla/firefox",
    ".var/app/org.mozilla.firefox/config/mozilla/firefox",
};
constexpr std::string_view kXDGFirefoxFolder = "mozilla/firefox";
constexpr std::string_view kProfilesIndex = "profiles.ini";
// profiles.ini lists a handful of profiles; anything larger is not one.
constexpr std::uint64_t kMaximumIndexBytes = 1 << 20;
// Certificates that share a nickname are removed one per call; a database
// never holds this many of ours.
constexpr int kMaximumRemovals = 16;

struct CertutilRun {
    int status = -1;
    std::string output;
    std::string errors;
};

std::string databaseArgument(const fs::path& folder) { return "sql:" + folder.string(); }

bool hasDatabaseFiles(const fs::path& folder) {
    std::error_code ignored;
    return fs::is_regular_file(folder / kCertificateFile, ignored);
}

// The profile folders that a Firefox profiles.ini in `base` names: the Path
// of each [Profile…] section, below `base` unless it is absolute.
std::vector<fs::path> indexedProfiles(const fs::path& base) {
    const StoredFileContent index = readStoredFile(base / kProfilesIndex, kMaximumIndexBytes);
    std::vector<fs::path> profiles;
    if (!index.isRead()) return profiles;
    bool inProfile = false;
    for (std::string_view line : splitLines(index.bytes)) {
        line = trimmedBlanks(trimmedOfLineBreaks(line));
        if (line.starts_with('[')) {
            inProfile = line.starts_with("[Profile");
        } else if (inProfile && line.starts_with("Path=")) {
            const fs::path path(std::string(line.substr(5)));
            if (!path.empty()) profiles.push_back(path.is_absolute() ? path : base / path);
        }
    }
    return profiles;
}

// The profile folders beside a profiles.ini, listed or not.
std::vector<fs::path> profileFoldersIn(const fs::path& base) {
    std::vector<fs::path> folders;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(base, error)) folders.push_back(entry.path());
    std::sort(folders.begin(), folders.end());
    return folders;
}

// "~/.mozilla/firefox/abcd" for a folder in the home folder, else its path.
std::string shownPath(const fs::path& folder, const fs::path& home) {
    const fs::path relative = folder.lexically_normal().lexically_relative(home.lexically_normal());
    if (!relative.empty() && *relative.begin() != "..") return "~/" + relative.string();
    return folder.lexically_normal().string();
}

// One name per folder however it is reached (a link from one location to
// another, "a/../a"), so that no database is listed twice.
fs::path identityOf(const fs::path& folder) {
    std::error_code error;
    fs::path canonical = fs::canonical(folder, error);
    return error ? folder.lexically_normal() : canonical;
}

} // namespace

NSSTrustStore::NSSTrustStore(fs::path home, fs::path certutil, fs::path configHome)
    : home_(std::move(home)), certutil_(std::move(certutil)),
      configHome_(configHome.empty() ? home_ / ".config" : std::move(configHome)) {}

bool NSSTrustStore::isAvailable() const { return ::access(certutil_.c_str(), X_OK) == 0; }

std::vector<NSSTrustStore::Database> NSSTrustStore::databases() const {
    std::vector<Database> found{{home_ / ".pki/nssdb", "~/.pki/nssdb", true}};
    std::vector<fs::path> bases;
    for (std::string_view base : kFirefoxProfileFolders) bases.push_back(home_ / base);
    // ~/.config as well when XDG_CONFIG_HOME points elsewhere: a profile made
    // before it was set stays where it was made.
    bases.insert(bases.begin() + 1, {configHome_ / kXDGFirefoxFolder, home_ / ".config" / kXDGFirefoxFolder});

    std::set<fs::path> seen;
    for (const fs::path& base : bases) {
        std::vector<fs::path> profiles = indexedProfiles(base);
        const std::vector<fs::path> beside = profileFoldersIn(base);
        profiles.insert(profiles.end(), beside.begin(), beside.end());
        for (const fs::path& profile : profiles) {
            if (!hasDatabaseFiles(profile) || !seen.insert(identityOf(profile)).second) continue;
            found.push_back({profile, "Firefox profile " + shownPath(profile, home_), false});
        }
    }
    return found;
}

namespace {

CertutilRun runCertutil(const fs::path& certutil, const std::vector<std::string>& arguments) {
    SubprocessOptions options;
    options.executable = certutil;
    options.arguments = arguments;
    CertutilRun run;
    run.status = Subprocess::launch(options)->waitReadingOutput([&](OutputStream stream, std::string_view chunk) {
        (stream == OutputStream::standardOutput ? run.output : run.errors).append(chunk);
    });
    return run;
}

[[noreturn]] void failWith(const NSSTrustStore::Database& database, const CertutilRun& run) {
    std::string words = trimmed(run.errors.empty() ? run.output : run.errors);
    if (words.empty()) words = "certutil exited with status " + std::to_string(run.status);
    throw std::runtime_error(database.label + ": " + words);
}

} // namespace

void NSSTrustStore::addTrustedRoot(const Database& database, std::string_view nickname,
                                   const fs::path& certificatePEMFile) const {
    const std::string db = databaseArgument(database.folder);
    if (database.isShared && !hasDatabaseFiles(database.folder)) {
        std::error_code error;
        fs::create_directories(database.folder, error);
        if (error) throw std::runtime_error(database.label + ": " + error.message());
        fs::permissions(database.folder, fs::perms::owner_all, error);
        const CertutilRun created = runCertutil(certutil_, {"-N", "-d", db, "--empty-password"});
        if (created.status != 0) failWith(database, created);
    }
    removeCertificates(database, nickname);
    const CertutilRun added = runCertutil(
        certutil_, {"-A", "-d", db, "-n", std::string(nickname), "-t", std::string(serverCATrust), "-i",
                    certificatePEMFile.string()});
    if (added.status != 0) failWith(database, added);
}

int NSSTrustStore::removeCertificates(const Database& database, std::string_view nickname) const {
    if (!hasDatabaseFiles(database.folder)) return 0;
    const std::string db = databaseArgument(database.folder);
    // certutil fails once no certificate has the nickname any more.
    int removed = 0;
    while (removed < kMaximumRemovals &&
           runCertutil(certutil_, {"-D", "-d", db, "-n", std::string(nickname)}).status == 0) {
        ++removed;
    }
    return removed;
}

bool NSSTrustStore::trustsRoot(const Database& database, std::string_view nickname,
                               const fs::path& certificatePEMFile) const {
    if (!hasDatabaseFiles(database.folder)) return false;
    const std::string db = databaseArgument(database.folder);
    try {
        // The listing's line for the nickname ends in its trust: "C,," and the like.
        const CertutilRun listing = runCertutil(certutil_, {"-L", "-d", db});
        if (listing.status != 0) return false;
        bool trustedForServers = false;
        for (std::string_view line : splitLines(listing.output)) {
            if (!line.starts_with(nickname)) continue;
            const std::string_view rest = line.substr(nickname.size());
            if (rest.empty() || (rest.front() != ' ' && rest.front() != '\t')) continue;
            const std::string_view trust = trimmedBlanks(rest);
            trustedForServers = trust.substr(0, trust.find(',')).find('C') != std::string_view::npos;
        }
        if (!trustedForServers) return false;
        // And the certificate under the nickname is this root, not an older one.
        const CertutilRun raw = runCertutil(certutil_, {"-L", "-d", db, "-n", std::string(nickname), "-r"});
        if (raw.status != 0) return false;
        const auto held = X509Certificate::fromDER(Bytes(raw.output.begin(), raw.output.end()));
        const auto root = X509Certificate::fromPEMFile(certificatePEMFile);
        return held && root && *held == *root;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace platform
