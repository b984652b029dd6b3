/*
 * Keeps the site registry and the settings as two JSON documents in one folder, and computes which
 * sites the parked folders hold and which domains follow a TLD change. A load that fails falls
 * back to an empty registry or default settings and remembers the problem for that file. The
 * matching save then throws instead of overwriting, so a load has to come before a save for this
 * protection to work. Scanning and migration touch neither document: they take lists and return
 * new ones, which the caller saves.
 */
#include "ZentoQuarnCore/Services/SiteRegistryStore.hpp"

#include "Platform/AtomicFile.hpp"
#include "Platform/DistributedNotificationCenter.hpp"
#include "Platform/FilePath.hpp"
#include "Platform/ReadFile.hpp"
#include "Platform/TextOrdering.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoQuarnCore/Engine/FrameworkAndEnvDetector.hpp"
#include "ZentoQuarnCore/Models/JSONFields.hpp"
#include "ZentoQuarnCore/Models/ProductIdentity.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <set>
#include <unordered_map>

namespace zentoquarn {

namespace fs = std::filesystem;

namespace {


// Sub-folders of a parked folder that are tooling, never projects.
constexpr std::array<std::string_view, 8> kIgnoredFolderNames{
    "node_modules", "vendor", ".git", "build", "DerivedData", "tmp", "__pycache__", ".build"};

// --- Stored files ------------------------------------------------------------

// Far above any real registry (10,000 sites take about 5 MB), so that a
// stray huge file is refused rather than read into memory.
constexpr std::uint64_t kMaxDocumentBytes = 64ull << 20;

// The JSON library's message without its "[json.exception.parse_error.101] "
// tag; a syntax error's message names the line and column.
std::string jsonProblem(const nlohmann::json::exception& failure) {
    // Only a leading tag is cut, up to and including its "] ", so
    // "[json.exception.parse_error.101] parse error" becomes "parse error". A message of another
    // shape is returned whole.
    std::string_view text = failure.what();
    if (text.starts_with('[')) {
        if (const auto end = text.find("] "); end != std::string_view::npos) {
            text.remove_prefix(end + 2);
        }
    }
    return std::string(text);
}

// Reads one of the two documents. Anything short of a whole, valid document
// (unreadable, not JSON, any record failing its rules) gives nothing and
// records why in `problem`, which marks the file unreadable.
template <typename Document>
std::optional<Document> loadDocument(const fs::path& path, std::optional<std::string>& problem) {
    // Only a regular file is read: a pipe in its place would block the program.
    platform::StoredFileContent file = platform::readStoredFile(path, kMaxDocumentBytes);
    // Cleared at the start of each load, so a file repaired since the last one can be saved again.
    // A missing file leaves it cleared, and a save may then create the file.
    problem.reset();
    if (file.status != platform::StoredFileContent::Status::missing && !file.isRead()) {
        problem = std::move(file.problem);
    }
    if (!file.isRead()) {
        return std::nullopt;
    }
    // Parsing and conversion share one block because either can fail: the library throws on bad
    // syntax or a wrong type, the conversion also with JSONDecodingError. Other exceptions pass to
    // the caller.
    try {
        return nlohmann::json::parse(file.bytes).get<Document>();
    } catch (const nlohmann::json::exception& failure) {
        problem = jsonProblem(failure);
    } catch (const JSONDecodingError& failure) {
        problem = failure.what();
    }
    return std::nullopt;
}

// While a problem stands, the caller holds fallback values and not the file's content. Writing
// them would destroy data that could still be repaired by hand.
void saveDocument(const fs::path& path, const std::optional<std::string>& problem, const nlohmann::json& document) {
    if (problem) {
        throw SiteRegistryStoreError(SiteRegistryStoreError::Kind::unreadableFileLeftUnchanged, path, *problem);
    }
    platform::writeFileAtomically(path, prettyPrintedJSON(document));
}

std::optional<SiteRegistryStoreError> unreadableFileError(const fs::path& path,
                                                          const std::optional<std::string>& problem) {
    if (!problem) {
        return std::nullopt;
    }
    return SiteRegistryStoreError(SiteRegistryStoreError::Kind::unreadableFile, path, *problem);
}

SiteRegistrySnapshot emptySnapshot() {
    return SiteRegistrySnapshot{.updatedAt = std::chrono::system_clock::now()};
}

// --- Parked folders ----------------------------------------------------------

struct FolderListing {
    // `gone` and `unreadable` must stay apart: a scan drops the sites of a gone folder but keeps
    // those of an unreadable one.
    enum class State { listed, gone, unreadable };
    State state;
    std::vector<std::string> projectNames;
};

// Names are compared exactly, so "build" is ignored while "Build" counts as a project.
bool isProjectFolderName(const std::string& name) {
    return !name.starts_with('.') &&
           std::find(kIgnoredFolderNames.begin(), kIgnoredFolderNames.end(), name) == kIgnoredFolderNames.end() &&
           // Names are stored as JSON text; one that is not UTF-8 could not
           // be written back as the same path.
           platform::isValidUTF8(name);
}

// The direct sub-folders that can be projects, sorted by name. A symbolic
// link is not a sub-folder: the entry's own type counts, not its target's.
FolderListing listProjectFolders(const std::string& folder) {
    // Error codes replace exceptions here, so that one bad folder does not end the scan of the
    // others.
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) {
        // A file standing where the folder used to be also counts as gone.
        const bool gone = error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
        return {gone ? FolderListing::State::gone : FolderListing::State::unreadable, {}};
    }
    FolderListing listing{FolderListing::State::listed, {}};
    // A failed increment turns the iterator into the end iterator. The loop then stops as if
    // finished, and only `error`, tested afterwards, shows the difference.
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        std::string name = entries->path().filename().string();
        // A separate variable keeps an entry whose type cannot be read from looking like a failure
        // of the whole listing; only that entry is skipped.
        std::error_code typeError;
        const auto status = entries->symlink_status(typeError);
        if (isProjectFolderName(name) && !typeError && fs::is_directory(status)) {
            listing.projectNames.push_back(std::move(name));
        }
    }
    // A partly read list is discarded, or the scan would take the names not reached for deleted
    // projects.
    if (error) {
        return {FolderListing::State::unreadable, {}};
    }
    std::stable_sort(listing.projectNames.begin(), listing.projectNames.end(),
                     platform::localizedCaseInsensitiveLess);
    return listing;
}

} // namespace

// The base class is initialized first and builds the message while `path` and `reason` are still
// whole; only then are they moved into the members.
SiteRegistryStoreError::SiteRegistryStoreError(Kind kind, std::filesystem::path path, std::string reason)
    : std::runtime_error("The existing file " + path.string() + " could not be read (" + reason + ")" +
                         (kind == Kind::unreadableFileLeftUnchanged ? ", so it was left unchanged" : "") +
                         ". Repair or remove it, then try again."),
      kind_(kind), path_(std::move(path)), reason_(std::move(reason)) {}

// Both file paths are built from baseDirectory_. Members are initialized in the order of their
// declaration, so it has to be declared ahead of them.
SiteRegistryStore::SiteRegistryStore(std::optional<std::filesystem::path> baseDirectory)
    : baseDirectory_(baseDirectory ? std::move(*baseDirectory) : defaultBaseDirectory()),
      sitesFile_(baseDirectory_ / sitesFileName), settingsFile_(baseDirectory_ / settingsFileName) {}

std::filesystem::path SiteRegistryStore::defaultBaseDirectory() {
    return ProductIdentity::productFolder();
}

// The folder is created first because the lock file lies in it and neither may exist yet. Hold the
// returned object from the load until the save is done, or a change saved in between by another
// process could be lost.
RegistryUpdateLock SiteRegistryStore::lockForUpdate() {
    fs::create_directories(baseDirectory_);
    return RegistryUpdateLock(platform::FolderLock(baseDirectory_, updateLockFileName));
}

// An empty registry can mean a missing file or an unreadable one; sitesFileError tells them apart.
SiteRegistrySnapshot SiteRegistryStore::loadRegistry() {
    return loadDocument<SiteRegistrySnapshot>(sitesFile_, sitesFileProblem_).value_or(emptySnapshot());
}

// Writes the complete registry, so a site or folder left out of the two lists is gone from the
// file.
void SiteRegistryStore::saveRegistry(const std::vector<LocalSite>& sites,
                                     const std::vector<ParkedFolder>& parkedFolders) {
    const SiteRegistrySnapshot snapshot{.schemaVersion = SiteRegistrySnapshot::currentSchemaVersion,
                                        .updatedAt = std::chrono::system_clock::now(),
                                        .parkedFolders = parkedFolders,
                                        .sites = sites};
    saveDocument(sitesFile_, sitesFileProblem_, snapshot);
}

ZentoQuarnSettings SiteRegistryStore::loadSettings() {
    if (auto settings = loadDocument<ZentoQuarnSettings>(settingsFile_, settingsFileProblem_)) {
        return *settings;
    }
    return ZentoQuarnSettings::defaults();
}

// The settings have their own problem record, so an unreadable sites file does not block this
// save.
void SiteRegistryStore::saveSettings(const ZentoQuarnSettings& settings) {
    saveDocument(settingsFile_, settingsFileProblem_, settings);
}

std::optional<SiteRegistryStoreError> SiteRegistryStore::sitesFileError() const {
    return unreadableFileError(sitesFile_, sitesFileProblem_);
}

std::optional<SiteRegistryStoreError> SiteRegistryStore::settingsFileError() const {
    return unreadableFileError(settingsFile_, settingsFileProblem_);
}

// Neither save method posts this, so the caller has to do it, after the files are written.
void SiteRegistryStore::postReloadNotification() {
    platform::DistributedNotificationCenter::post(reloadRegistryNotification);
}

void SiteRegistryStore::sortByDomain(std::vector<LocalSite>& sites) {
    std::stable_sort(sites.begin(), sites.end(), [](const LocalSite& lhs, const LocalSite& rhs) {
        return platform::localizedCaseInsensitiveLess(lhs.domain, rhs.domain);
    });
}

// Builds the site list anew instead of editing the old one. Linked sites are copied first and
// claim their paths; then each parked folder, in order, claims what is still free. A parked site
// that no folder claims is not copied, which is how deleted projects and the sites of removed
// parked folders disappear.
SiteRegistryStore::ParkedScanResult SiteRegistryStore::scanParkedFolders(const std::vector<ParkedFolder>& parkedFolders,
                                                                         const std::vector<LocalSite>& existingSites,
                                                                         std::string_view primaryTLD,
                                                                         bool defaultHTTPSEnabled) const {
    const std::string tld = ZentoQuarnSettings::sanitizeTLDOrDefault(primaryTLD);
    const bool newSitesUseHTTPS = defaultHTTPSEnabled || ZentoQuarnSettings::isHSTSEnforcedTLD(tld);
    const auto now = std::chrono::system_clock::now();

    ParkedScanResult result;
    // The pointers refer into `existingSites`, which stays unchanged during the scan. If two sites
    // share a path, the later one is remembered.
    std::unordered_map<std::string, const LocalSite*> sitesByPath;
    std::set<std::string> claimedPaths;
    for (const auto& site : existingSites) {
        std::string path = platform::standardizedPath(site.rootPath);
        if (!site.isParked) {
            result.sites.push_back(site);
            claimedPaths.insert(path);
        }
        sitesByPath[std::move(path)] = &site;
    }

    for (const auto& folder : parkedFolders) {
        const std::string folderPath = platform::standardizedPath(folder.path);
        FolderListing listing = listProjectFolders(folderPath);

        if (listing.state == FolderListing::State::unreadable) {
            // The folder is there but hides its content for now (permissions,
            // an I/O error): its sites cannot be told apart from deleted ones,
            // so they stay as they were instead of vanishing from the registry.
            for (const auto& site : existingSites) {
                // The insertion is part of the condition: a site whose path is already claimed, by
                // a link or an earlier folder, is not listed a second time.
                if (site.isParked && site.parkedFolderID == folder.id &&
                    claimedPaths.insert(platform::standardizedPath(site.rootPath)).second) {
                    result.sites.push_back(site);
                }
            }
            // Passed on unchanged, so its count and scan time still describe the last scan that
            // succeeded.
            result.updatedFolders.push_back(folder);
            continue;
        }

        std::int64_t count = 0;
        for (const auto& name : listing.projectNames) {
            std::string path = platform::standardizedPath(folderPath + "/" + name);
            // With the sub-folders "api", "blog" and "shop", and "blog" already linked, the
            // insertion fails for "blog" and the count ends at 2.
            if (!claimedPaths.insert(path).second) {
                continue;
            }
            ++count;
            ProjectDetectionResult detection = FrameworkAndEnvDetector::detect(path);
            // Linked paths were claimed before, so a known site here came from an earlier scan.
            // Copying it keeps its id, domain, HTTPS setting and other choices; only the fields
            // set below are refreshed.
            if (const auto known = sitesByPath.find(path); known != sitesByPath.end()) {
                LocalSite site = *known->second;
                site.framework = detection.framework;
                site.detectedDatabase = std::move(detection.detectedDatabase);
                site.parkedFolderID = folder.id;
                site.isParked = true;
                result.sites.push_back(std::move(site));
                continue;
            }
            // The detected serving kind, document root and proxy URL and the default HTTPS setting
            // apply only when a site is first found; later scans leave them alone.
            result.sites.push_back(LocalSite::make({
                .name = name,
                .domain = FrameworkAndEnvDetector::domainLabel(name) + "." + tld,
                .tld = tld,
                .rootPath = path,
                .documentRoot = std::move(detection.documentRoot),
                .kind = detection.servingKind,
                .framework = detection.framework,
                .proxyTargetURL = std::move(detection.suggestedProxyURL),
                .httpsEnabled = newSitesUseHTTPS,
                .isParked = true,
                .parkedFolderID = folder.id,
                .detectedDatabase = std::move(detection.detectedDatabase),
                .isEnabled = true,
            }));
        }
        // A gone folder also arrives here, with a count of 0 and a new scan time, and its record
        // stays in the list.
        ParkedFolder scanned = folder;
        scanned.discoveredCount = count;
        scanned.lastScannedAt = now;
        result.updatedFolders.push_back(std::move(scanned));
    }

    sortByDomain(result.sites);
    return result;
}

// Makes two passes over a copy of the sites: the first collects the names that stay, the second
// renames in list order. Renaming during the first pass could hand out a name that a later,
// unmoved site already holds.
SiteRegistryStore::TLDMigrationResult SiteRegistryStore::migrateSitesTLD(const std::vector<LocalSite>& sites,
                                                                         std::string_view from, std::string_view to,
                                                                         bool migrateParkedSites,
                                                                         bool migrateLinkedSites,
                                                                         bool autoEnableHTTPSForHSTS) {
    const std::string oldTLD = ZentoQuarnSettings::sanitizeTLDOrDefault(from);
    const auto newTLD = ZentoQuarnSettings::sanitizeTLD(to);
    TLDMigrationResult result{sites, 0, {}};
    // An invalid or unchanged target returns the sites as they came, not even sorted.
    if (!newTLD || *newTLD == oldTLD) {
        return result;
    }
    const std::string oldSuffix = "." + oldTLD;
    const bool switchHTTPSOn = autoEnableHTTPSForHSTS && ZentoQuarnSettings::isHSTSEnforcedTLD(*newTLD);

    // Either sign is enough, since a site's stored TLD and its domain may disagree. The suffix
    // includes the dot, so "shop.mytest" does not pass for a domain under "test".
    auto moves = [&](const LocalSite& site) {
        const bool wanted = site.isParked ? migrateParkedSites : migrateLinkedSites;
        return wanted && (platform::lowercased(site.tld) == oldTLD ||
                          platform::lowercased(site.domain).ends_with(oldSuffix));
    };
    // Every name that stays taken: those of the sites that do not move, then
    // each new domain as it is handed out.
    std::set<std::string> takenNames;
    for (const auto& site : result.sites) {
        if (!moves(site)) {
            for (const auto& name : site.allHostnames()) {
                takenNames.insert(platform::lowercased(name));
            }
        }
    }

    for (auto& site : result.sites) {
        if (!moves(site)) {
            continue;
        }
        const std::string domain = platform::lowercased(site.domain);
        // For "shop.test" and the suffix ".test", 9 minus 5 characters leaves the first 4, "shop",
        // as the label.
        const bool endsWithOldTLD = domain.ends_with(oldSuffix);
        // A domain that does not end in the old TLD says nothing about the
        // label; the site's name does.
        const std::string label = endsWithOldTLD ? domain.substr(0, domain.size() - oldSuffix.size())
                                                 : FrameworkAndEnvDetector::domainLabel(site.name);
        const std::string newDomain = FrameworkAndEnvDetector::sanitizeHostLabel(label) + "." + *newTLD;
        // The first site to ask for a name gets it. If "shop.local" is taken, "shop.test" is
        // recorded as a conflict and keeps its domain, TLD and HTTPS setting; switchPrimaryTLD
        // reads these conflicts to keep the old TLD served.
        if (!takenNames.insert(newDomain).second) {
            result.conflicts.push_back({site.domain, newDomain});
            continue;
        }
        site.domain = newDomain;
        site.tld = *newTLD;
        // A move can turn HTTPS on but not off, so a site that already had it keeps it under any
        // new TLD.
        site.httpsEnabled = site.httpsEnabled || switchHTTPSOn;
        ++result.migratedCount;
    }
    sortByDomain(result.sites);
    return result;
}

} // namespace zentoquarn
