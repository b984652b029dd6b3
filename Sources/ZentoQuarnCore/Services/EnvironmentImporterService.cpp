// The importer's entry: the scan over every tool and the scan of one pick.
#include "ZentoQuarnCore/Services/EnvironmentImporterService.hpp"

#include "Platform/FilePath.hpp"
#include "Platform/TextOrdering.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoQuarnCore/Models/ZentoQuarnSettings.hpp"
#include "ZentoQuarnCore/Services/FileText.hpp"
#include "ZentoQuarnCore/Services/ImportFileSystem.hpp"

#include <algorithm>

namespace zentoquarn {

namespace {

std::string fallbackTLDFor(const std::string& tld) {
    return ZentoQuarnSettings::sanitizeTLD(tld).value_or(std::string(ZentoQuarnSettings::defaultTLD));
}

} // namespace

EnvironmentImportReport EnvironmentImporterService::scanAll(const std::string& primaryTLD,
                                                            const EnvironmentScanLocations& locations) const {
    const std::string fallbackTLD = fallbackTLDFor(primaryTLD);
    ScanResult valet = scanValetStyleRoot(ExternalEnvironmentSource::laravelValet, locations.valetRoot);
    if (!valet.scan.isDetected && !locations.valetLinuxRoot.empty()) {
        valet = scanValetStyleRoot(ExternalEnvironmentSource::laravelValet, locations.valetLinuxRoot);
    }
    ScanResult localWP = scanLocalWP(locations.localWPRoot, fallbackTLD);
    if (!localWP.scan.isDetected && !locations.localWPLinuxRoot.empty()) {
        localWP = scanLocalWP(locations.localWPLinuxRoot, fallbackTLD);
    }
    const std::vector<ScanResult> scans = {
        scanValetStyleRoot(ExternalEnvironmentSource::laravelHerd, locations.herdValetRoot),
        std::move(valet),
        scanXAMPP(locations.xamppRoot, fallbackTLD),
        scanMAMP(locations.mampRoot, locations.mampProRoot, fallbackTLD),
        scanServBay(locations.servBayRoot, fallbackTLD),
        std::move(localWP),
        scanHomebrewWebServers(locations.homebrewNginxDirs, locations.homebrewApacheVHostFiles, fallbackTLD,
                               locations.apacheVHostDirs),
    };

    EnvironmentImportReport report;
    std::vector<ImportedSiteCandidate> sites;
    std::vector<ImportedParkedFolderCandidate> folders;
    for (const ScanResult& scan : scans) {
        report.sources.push_back(scan.scan);
        sites.insert(sites.end(), scan.sites.begin(), scan.sites.end());
        folders.insert(folders.end(), scan.folders.begin(), scan.folders.end());
    }
    std::stable_sort(sites.begin(), sites.end(), [](const auto& a, const auto& b) {
        return platform::localizedCaseInsensitiveLess(a.domain(), b.domain());
    });
    report.scannedAt = std::chrono::system_clock::now();
    report.sites = deduplicateSiteCandidates(sites);
    report.parkedFolders = deduplicateFolderCandidates(folders);
    return report;
}

EnvironmentImporterService::CustomScanResult EnvironmentImporterService::scanCustomURL(
    const std::filesystem::path& location, const std::string& fallbackTLD) const {
    constexpr auto source = ExternalEnvironmentSource::customConfig;
    const std::string tld = fallbackTLDFor(fallbackTLD);
    if (!importfs::exists(location)) {
        return {};
    }

    if (importfs::isFolder(location)) {
        if (importfs::hasEntry(location / "config.json") && importfs::hasEntry(location / "Sites")) {
            auto valet = scanValetStyleRoot(source, location);
            return {std::move(valet.sites), std::move(valet.folders)};
        }
        if (importfs::hasEntry(location / "htdocs")) {
            auto xampp = scanXAMPP(location, tld);
            std::vector<ImportedSiteCandidate> relabelled;
            for (const auto& site : xampp.sites) {
                auto fields = site.fields();
                fields.source = source;
                relabelled.emplace_back(std::move(fields));
            }
            return {std::move(relabelled), std::move(xampp.folders)};
        }
        if (auto sites = scanConfigDirectory(location, source, tld); !sites.empty()) {
            return {std::move(sites), {}};
        }
        auto projects = scanProjectDirectory(location, source, tld, skipProjectDirs(),
                                             platform::lastPathComponent(location.string()), {}, {});
        const auto projectCount = static_cast<std::int64_t>(projects.size());
        return {std::move(projects), {ImportedParkedFolderCandidate(source, location.string(), true, projectCount)}};
    }

    const std::string fileName = location.filename().string();
    const bool isSiteList = platform::lowercased(fileName).ends_with(".json");
    const auto text = readUTF8File(location, isSiteList ? maxSiteListFileBytes : maxConfigFileBytes);
    if (!text) {
        return {};
    }
    if (isSiteList) {
        return {parseLocalWPSitesJSON(*text, source, std::nullopt, tld), {}};
    }
    CustomScanResult result;
    addRecordCandidates(parseGenericWebServerFile(*text, fileName), source, tld, fileName, result.sites, nullptr);
    return result;
}

} // namespace zentoquarn
