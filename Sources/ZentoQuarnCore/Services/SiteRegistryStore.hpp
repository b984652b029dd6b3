#pragma once

#include "Platform/FolderLock.hpp"
#include "ZentoQuarnCore/Models/LocalSite.hpp"
#include "ZentoQuarnCore/Models/ParkedFolder.hpp"
#include "ZentoQuarnCore/Models/SiteRegistrySnapshot.hpp"
#include "ZentoQuarnCore/Models/ZentoQuarnSettings.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentoquarn {

// A file the store could not read, or a save it refused because of one. The
// description names the file and why it could not be read (for broken JSON,
// the line and column).
class SiteRegistryStoreError : public std::runtime_error {
public:
    enum class Kind {
        // The file exists but the last load could not read it; saving would
        // replace the user's data with defaults.
        unreadableFileLeftUnchanged,
        // The file exists but the last load could not read it (for readers
        // that must not pass an empty registry off as the user's).
        unreadableFile,
    };

    SiteRegistryStoreError(Kind kind, std::filesystem::path path, std::string reason);

    Kind kind() const { return kind_; }
    const std::filesystem::path& path() const { return path_; }
    // Why the file could not be read, e.g. "parse error at line 3, column 5: ...".
    const std::string& reason() const { return reason_; }

private:
    Kind kind_;
    std::filesystem::path path_;
    std::string reason_;
};

// The exclusive right to change the registry files, held from the load to the
// save of a read-modify-save so that concurrent writers (two commands, a
// command and the host) never lose each other's changes. Released when the
// object goes away.
class RegistryUpdateLock {
public:
    explicit RegistryUpdateLock(platform::FolderLock lock) : lock_(std::move(lock)) {}
    RegistryUpdateLock(RegistryUpdateLock&&) noexcept = default;
    RegistryUpdateLock& operator=(RegistryUpdateLock&&) noexcept = default;
    RegistryUpdateLock(const RegistryUpdateLock&) = delete;
    RegistryUpdateLock& operator=(const RegistryUpdateLock&) = delete;

private:
    platform::FolderLock lock_;
};

// Owns `sites.json` and `settings.json`, shared with the desktop application.
// Every load reads the file afresh and every save writes it whole and
// atomically; nothing is cached. A caller that loads in order to save holds
// `lockForUpdate()` from the load to the save; readers take no lock, as the
// atomic replace always shows them a whole file. Used from one thread at a time.
class SiteRegistryStore {
public:
    static constexpr std::string_view reloadRegistryNotification = "com.kelvane.zentoquarn.reloadRegistry";
    static constexpr std::string_view sitesFileName = "sites.json";
    static constexpr std::string_view settingsFileName = "settings.json";
    static constexpr std::string_view updateLockFileName = ".registry.lock";

    struct ParkedScanResult {
        std::vector<LocalSite> sites;
        std::vector<ParkedFolder> updatedFolders;
    };

    // A site the migration left under its old TLD, because its new domain is
    // already a name of another site.
    struct TLDMigrationConflict {
        std::string domain;
        std::string takenDomain;
        bool operator==(const TLDMigrationConflict&) const = default;
    };

    struct TLDMigrationResult {
        std::vector<LocalSite> sites;
        std::int64_t migratedCount = 0;
        std::vector<TLDMigrationConflict> conflicts;
    };

    // Without a folder, the product folder in the user's application data.
    explicit SiteRegistryStore(std::optional<std::filesystem::path> baseDirectory = std::nullopt);

    // `<application support>/Kelvane/ZentoQuarn`.
    static std::filesystem::path defaultBaseDirectory();

    const std::filesystem::path& baseDirectory() const { return baseDirectory_; }
    const std::filesystem::path& sitesFileURL() const { return sitesFile_; }
    const std::filesystem::path& settingsFileURL() const { return settingsFile_; }

    // A missing file gives the empty registry; a file that cannot be read or
    // decoded gives it too and blocks saving over that file until a later
    // load reads it (or finds it gone).
    SiteRegistrySnapshot loadRegistry();
    // Throws SiteRegistryStoreError when the file is blocked, or
    // std::filesystem::filesystem_error when the folder or file cannot be written.
    void saveRegistry(const std::vector<LocalSite>& sites, const std::vector<ParkedFolder>& parkedFolders);

    ZentoQuarnSettings loadSettings();
    void saveSettings(const ZentoQuarnSettings& settings);

    // Waits for the exclusive update lock on the two files (an flock on
    // `.registry.lock` in the product folder, created 0600 together with the
    // folder when missing). Throws std::filesystem::filesystem_error when the
    // folder or the lock file cannot be made or locked.
    [[nodiscard]] RegistryUpdateLock lockForUpdate();

    bool sitesFileUnreadable() const { return sitesFileProblem_.has_value(); }
    bool settingsFileUnreadable() const { return settingsFileProblem_.has_value(); }
    // Why the last load could not read the file, as an error of kind
    // unreadableFile; absent when it was read or missing.
    std::optional<SiteRegistryStoreError> sitesFileError() const;
    std::optional<SiteRegistryStoreError> settingsFileError() const;

    // Tells the desktop application (every process of the user) to reload the
    // registry. Never waits and never fails.
    static void postReloadNotification();

    // Rebuilds every parked site from the parked folders' sub-folders. Reads
    // the disk, writes nothing.
    ParkedScanResult scanParkedFolders(const std::vector<ParkedFolder>& parkedFolders,
                                       const std::vector<LocalSite>& existingSites, std::string_view primaryTLD,
                                       bool defaultHTTPSEnabled) const;

    // Moves sites from one wildcard TLD to another; an invalid or unchanged
    // new TLD moves nothing. A site whose new domain is already the domain or
    // an alias of another site (or of a site moved before it) stays where it
    // is and is listed in `conflicts`: two sites must never share a name. Pure.
    static TLDMigrationResult migrateSitesTLD(const std::vector<LocalSite>& sites, std::string_view from,
                                              std::string_view to, bool migrateParkedSites,
                                              bool migrateLinkedSites, bool autoEnableHTTPSForHSTS);

    // Sorts by domain, ignoring letter case; equal domains keep their order.
    static void sortByDomain(std::vector<LocalSite>& sites);

private:
    std::filesystem::path baseDirectory_;
    std::filesystem::path sitesFile_;
    std::filesystem::path settingsFile_;
    // The reason the last load could not read each file; absent when it could.
    std::optional<std::string> sitesFileProblem_;
    std::optional<std::string> settingsFileProblem_;
};

} // namespace zentoquarn
