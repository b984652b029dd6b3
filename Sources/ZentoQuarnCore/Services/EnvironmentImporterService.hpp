#pragma once

#include "ZentoQuarnCore/Models/EnvironmentImportOptions.hpp"
#include "ZentoQuarnCore/Models/EnvironmentImportReport.hpp"
#include "ZentoQuarnCore/Models/EnvironmentScanLocations.hpp"
#include "ZentoQuarnCore/Models/ImportedSiteCandidate.hpp"
#include "ZentoQuarnCore/Models/LocalSite.hpp"
#include "ZentoQuarnCore/Models/PHPRuntimeInfo.hpp"
#include "ZentoQuarnCore/Models/ParkedFolder.hpp"
#include "ZentoQuarnCore/Models/ParsedVirtualHostRecord.hpp"
#include "ZentoQuarnCore/Services/ImportFileSystem.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zentoquarn {

// Reads the sites of other local-server tools (Herd, Valet, XAMPP, MAMP,
// ServBay, LocalWP, nginx and Apache) into candidates, and merges the chosen
// ones into the registry's lists. Scanning only reads: it never writes, never
// throws, and a file or folder it cannot use contributes nothing. Every list
// it returns has a fixed order.
class EnvironmentImporterService {
public:
    // What one tool's scanner found.
    struct ScanResult {
        EnvironmentSourceScan scan;
        std::vector<ImportedSiteCandidate> sites;
        std::vector<ImportedParkedFolderCandidate> folders;
    };

    struct CustomScanResult {
        std::vector<ImportedSiteCandidate> sites;
        std::vector<ImportedParkedFolderCandidate> folders;
    };

    struct DomainParts {
        std::string base;
        std::string tld;

        bool operator==(const DomainParts&) const = default;
    };

    // Lower-cased server name to the record an nginx file declares for it.
    using NginxOverrides = std::map<std::string, ParsedVirtualHostRecord>;

    EnvironmentImporterService() = default;

    // --- Driver ---------------------------------------------------------------
    // Every tool in a fixed order: one scan record each, the sites sorted by
    // domain, sites and folders without repeated ids.
    EnvironmentImportReport scanAll(const std::string& primaryTLD, const EnvironmentScanLocations& locations) const;
    // One file or folder the user picked.
    CustomScanResult scanCustomURL(const std::filesystem::path& location, const std::string& fallbackTLD) const;

    // --- Scanners -------------------------------------------------------------
    ScanResult scanValetStyleRoot(ExternalEnvironmentSource source, const std::filesystem::path& rootDir) const;
    ScanResult scanXAMPP(const std::filesystem::path& rootDir, const std::string& fallbackTLD) const;
    ScanResult scanMAMP(const std::filesystem::path& mampDir, const std::filesystem::path& mampProDir,
                        const std::string& fallbackTLD) const;
    ScanResult scanServBay(const std::filesystem::path& rootDir, const std::string& fallbackTLD) const;
    // nginx folders, Apache files, then Apache folders. An `upstream` block
    // declared in any of the nginx folders counts for all of them.
    ScanResult scanHomebrewWebServers(const std::vector<std::filesystem::path>& nginxDirs,
                                      const std::vector<std::filesystem::path>& apacheFiles,
                                      const std::string& fallbackTLD,
                                      const std::vector<std::filesystem::path>& apacheDirs = {}) const;
    ScanResult scanLocalWP(const std::filesystem::path& rootDir, const std::string& fallbackTLD) const;
    // LocalWP's site list, sorted by domain.
    std::vector<ImportedSiteCandidate> parseLocalWPSitesJSON(std::string_view data, ExternalEnvironmentSource source,
                                                             const std::optional<std::filesystem::path>& certsDir,
                                                             const std::string& fallbackTLD) const;

    // --- Candidate building ---------------------------------------------------
    static DomainParts splitDomainAndTLD(std::string_view hostName, std::string_view fallbackTLD);
    // The first runtime whose major.minor equals the hint, else whose version
    // begins with it.
    static std::optional<std::string> matchPHPBinary(const std::optional<std::string>& versionHint,
                                                     const std::vector<PHPRuntimeInfo>& runtimes);

    // A virtual host without a document root would otherwise become a site
    // serving the home folder: it gives a candidate only when it proxies.
    std::optional<ImportedSiteCandidate> buildCandidate(const ParsedVirtualHostRecord& record,
                                                        ExternalEnvironmentSource source,
                                                        const std::string& fallbackTLD,
                                                        const std::string& originNote) const;
    std::vector<ParsedVirtualHostRecord> parseGenericWebServerFile(std::string_view content,
                                                                   const std::string& fileName) const;
    // `leftOut`, when given, grows by the virtual hosts left out. A proxy to
    // an nginx `upstream` block (declared in the folder's files or among
    // `knownUpstreams`) is left out with its reason: the block's name is no
    // host a proxy could reach.
    std::vector<ImportedSiteCandidate> scanConfigDirectory(const std::filesystem::path& folder,
                                                           ExternalEnvironmentSource source,
                                                           const std::string& fallbackTLD,
                                                           importfs::LeftOut* leftOut = nullptr,
                                                           const std::set<std::string>& knownUpstreams = {}) const;
    std::vector<ImportedSiteCandidate> scanProjectDirectory(const std::filesystem::path& folder,
                                                            ExternalEnvironmentSource source,
                                                            const std::string& fallbackTLD,
                                                            const std::set<std::string>& ignoredNames,
                                                            const std::string& originLabel,
                                                            const NginxOverrides& nginxOverrides,
                                                            const std::set<std::string>& certHTTPSDomains) const;
    std::vector<ImportedSiteCandidate> deduplicateSiteCandidates(const std::vector<ImportedSiteCandidate>& sites) const;
    std::vector<ImportedParkedFolderCandidate>
    deduplicateFolderCandidates(const std::vector<ImportedParkedFolderCandidate>& folders) const;

    // --- Merge ----------------------------------------------------------------
    static EnvironmentImportMergeResult merge(const std::vector<ImportedSiteCandidate>& selectedSites,
                                              const std::vector<ImportedParkedFolderCandidate>& selectedFolders,
                                              const std::vector<LocalSite>& existingSites,
                                              const std::vector<ParkedFolder>& existingFolders,
                                              const EnvironmentImportOptions& options, const std::string& primaryTLD,
                                              const std::vector<std::string>& configuredTLDs,
                                              const std::vector<PHPRuntimeInfo>& availablePHPRuntimes);

    // Folder names never turned into projects.
    static const std::set<std::string>& skipProjectDirs();
    static const std::set<std::string>& xamppBoilerplateDirs();
    static const std::set<std::string>& mampBoilerplateDirs();

private:
    // The nginx override for a site's primary key, else for its second key,
    // and whether that override or a certificate under either key asks for
    // HTTPS.
    struct OverrideMatch {
        const ParsedVirtualHostRecord* record = nullptr;
        bool httpsEnabled = false;
    };
    static OverrideMatch matchOverride(const NginxOverrides& overrides, const std::set<std::string>& certificateNames,
                                       const std::string& primaryKey, const std::string& secondKey);

    // Candidates for every record of one parsed file; records left out (for
    // want of a document root, or proxying to one of `upstreams`) are noted in
    // `leftOut`.
    void addRecordCandidates(const std::vector<ParsedVirtualHostRecord>& records, ExternalEnvironmentSource source,
                             const std::string& fallbackTLD, const std::string& originNote,
                             std::vector<ImportedSiteCandidate>& sites, importfs::LeftOut* leftOut,
                             const std::set<std::string>& upstreams = {}) const;
    // The names of the nginx `upstream` blocks declared in the folders' files.
    static std::set<std::string> nginxUpstreamsIn(const std::vector<std::filesystem::path>& folders);
};

} // namespace zentoquarn
