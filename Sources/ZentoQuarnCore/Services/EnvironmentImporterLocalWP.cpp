// LocalWP keeps its WordPress sites in one JSON file.
#include "ZentoQuarnCore/Services/EnvironmentImporterService.hpp"

#include "Platform/FilePath.hpp"
#include "Platform/TextOrdering.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoQuarnCore/Engine/FrameworkAndEnvDetector.hpp"
#include "ZentoQuarnCore/Services/FileText.hpp"
#include "ZentoQuarnCore/Services/ImportFileSystem.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace zentoquarn {

namespace {

constexpr std::string_view kSitesFileName = "sites.json";
constexpr std::string_view kRouterCertificates = "run/router/nginx/certs";
constexpr std::string_view kWordPressDocumentRoot = "app/public";

std::optional<std::string> stringAt(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

// "8.1.9" gives "8.1"; a version of one piece gives nothing.
std::optional<std::string> phpVersionHint(const nlohmann::json& site) {
    auto services = site.find("services");
    if (services == site.end() || !services->is_object()) {
        return std::nullopt;
    }
    auto php = services->find("php");
    if (php == services->end() || !php->is_object()) {
        return std::nullopt;
    }
    auto version = stringAt(*php, "version");
    if (!version) {
        return std::nullopt;
    }
    auto pieces = platform::splitDroppingEmpty(*version, ".");
    if (pieces.size() < 2) {
        return std::nullopt;
    }
    return std::string(pieces[0]) + "." + std::string(pieces[1]);
}

} // namespace

std::vector<ImportedSiteCandidate> EnvironmentImporterService::parseLocalWPSitesJSON(
    std::string_view data, ExternalEnvironmentSource source, const std::optional<std::filesystem::path>& certsDir,
    const std::string& fallbackTLD) const {
    const auto json = nlohmann::json::parse(data, nullptr, false);
    if (!json.is_object()) {
        return {};
    }
    std::vector<ImportedSiteCandidate> sites;
    for (const auto& site : json) {
        if (!site.is_object()) {
            continue;
        }
        auto rawPath = stringAt(site, "path");
        if (!rawPath || rawPath->empty()) {
            continue;
        }
        const std::string sitePath = platform::standardizedPath(platform::expandingTilde(*rawPath));
        const std::string wordPressRoot = sitePath + "/" + std::string(kWordPressDocumentRoot);
        const std::string documentRoot = importfs::exists(wordPressRoot) ? wordPressRoot : sitePath;
        const bool siteFolderExists = importfs::isFolder(sitePath);

        auto rawName = stringAt(site, "name");
        const std::string name = rawName ? platform::trimmed(*rawName) : platform::lastPathComponent(sitePath);
        auto rawDomain = stringAt(site, "domain");
        const std::string hostName = rawDomain ? platform::lowercased(platform::trimmed(*rawDomain))
                                               : FrameworkAndEnvDetector::domainLabel(name) + "." + fallbackTLD;
        const DomainParts parts = splitDomainAndTLD(hostName, fallbackTLD);
        const std::string domain = FrameworkAndEnvDetector::sanitizeHostLabel(parts.base) + "." + parts.tld;

        bool https = false;
        if (auto flag = site.find("https"); flag != site.end() && flag->is_boolean()) {
            https = flag->get<bool>();
        }
        if (!https && certsDir) {
            https = importfs::exists(*certsDir / (domain + ".crt"));
        }

        std::optional<ProjectDetectionResult> detection;
        if (siteFolderExists) {
            detection = FrameworkAndEnvDetector::detect(documentRoot);
        }
        // LocalWP only runs WordPress; another detected framework counts only
        // outside its usual document root.
        DetectedFramework framework = DetectedFramework::wordpress;
        if (detection && detection->framework != DetectedFramework::wordpress &&
            !documentRoot.ends_with("/" + std::string(kWordPressDocumentRoot))) {
            framework = detection->framework;
        }

        sites.emplace_back(ImportedSiteCandidate::Fields{
            .source = source,
            .name = name,
            .domain = domain,
            .tld = parts.tld,
            .rootPath = sitePath,
            .documentRoot = documentRoot,
            .kind = SiteServingKind::php,
            .framework = framework,
            .proxyTargetURL = std::nullopt,
            .httpsEnabled = https,
            .phpVersionHint = phpVersionHint(site),
            .detectedDatabase = detection ? detection->detectedDatabase : std::nullopt,
            .pathExists = siteFolderExists,
            .originNote = "LocalWP sites.json",
        });
    }
    std::stable_sort(sites.begin(), sites.end(), [](const auto& a, const auto& b) {
        return platform::localizedCaseInsensitiveLess(a.domain(), b.domain());
    });
    return sites;
}

EnvironmentImporterService::ScanResult EnvironmentImporterService::scanLocalWP(const std::filesystem::path& rootDir,
                                                                               const std::string& fallbackTLD) const {
    constexpr auto source = ExternalEnvironmentSource::localWP;
    const auto sitesFile = rootDir / kSitesFileName;
    const auto bytes = importfs::exists(sitesFile) ? readFileBytes(sitesFile, maxSiteListFileBytes) : std::nullopt;
    if (!bytes) {
        return {EnvironmentSourceScan{.source = source}, {}, {}};
    }
    ScanResult result{EnvironmentSourceScan{.source = source}, {}, {}};
    result.sites = parseLocalWPSitesJSON(*bytes, source, rootDir / kRouterCertificates, fallbackTLD);
    result.scan = EnvironmentSourceScan{
        .source = source,
        .isDetected = true,
        .configPath = sitesFile.string(),
        .detectedTLD = result.sites.empty() ? std::nullopt : std::optional<std::string>(result.sites.front().tld()),
        .siteCount = static_cast<std::int64_t>(result.sites.size()),
        .note = std::to_string(result.sites.size()) + " WordPress sites in sites.json",
    };
    return result;
}

} // namespace zentoquarn
