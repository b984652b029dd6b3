// One scanner per kind of local-server tool.
#include "ZentoQuarnCore/Services/EnvironmentImporterService.hpp"

#include "Platform/FilePath.hpp"
#include "Platform/Paths.hpp"
#include "Platform/TextOrdering.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoQuarnCore/Engine/FrameworkAndEnvDetector.hpp"
#include "ZentoQuarnCore/Models/ZentoQuarnSettings.hpp"
#include "Platform/Text.hpp"
#include "ZentoQuarnCore/Services/ConfigParsers/WebServerConfigParsers.hpp"
#include "ZentoQuarnCore/Services/FileText.hpp"
#include "ZentoQuarnCore/Services/ImportFileSystem.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>

namespace zentoquarn {

namespace {

using ScanResult = EnvironmentImporterService::ScanResult;

// Blank, middle dot, blank.
constexpr std::string_view kNoteSeparator = " \u00B7 ";

ScanResult notDetected(ExternalEnvironmentSource source) { return {EnvironmentSourceScan{.source = source}, {}, {}}; }

std::int64_t count(const auto& list) { return static_cast<std::int64_t>(list.size()); }

std::set<std::string> unionOf(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::set<std::string> result = a;
    result.insert(b.begin(), b.end());
    return result;
}

// The root paths one scan has already turned into candidates, so a project
// found both in a vhost file and in the document folder is listed once.
class RememberedRoots {
public:
    void remember(const std::vector<ImportedSiteCandidate>& sites, std::size_t from = 0) {
        for (std::size_t i = from; i < sites.size(); ++i) {
            roots_.insert(sites[i].rootPath());
        }
    }

    // Adds each project whose root path is new, and remembers it.
    void addNew(const std::vector<ImportedSiteCandidate>& projects, std::vector<ImportedSiteCandidate>& sites) {
        for (const auto& project : projects) {
            if (roots_.insert(project.rootPath()).second) {
                sites.push_back(project);
            }
        }
    }

private:
    std::set<std::string> roots_;
};

struct ValetConfig {
    std::string tld = std::string(ZentoQuarnSettings::defaultTLD);
    std::vector<std::string> parkedPaths;
};

ValetConfig readValetConfig(const std::filesystem::path& file) {
    ValetConfig config;
    auto bytes = readFileBytes(file, maxConfigFileBytes);
    if (!bytes) {
        return config;
    }
    const auto json = nlohmann::json::parse(*bytes, nullptr, false);
    if (!json.is_object()) {
        return config;
    }
    if (auto tld = json.find("tld"); tld != json.end() && tld->is_string()) {
        config.tld = ZentoQuarnSettings::sanitizeTLD(tld->get<std::string>())
                         .value_or(std::string(ZentoQuarnSettings::defaultTLD));
    }
    if (auto paths = json.find("paths"); paths != json.end() && paths->is_array() &&
                                         std::all_of(paths->begin(), paths->end(), [](const auto& p) { return p.is_string(); })) {
        config.parkedPaths = paths->get<std::vector<std::string>>();
    }
    return config;
}

// Where a link in Valet's "Sites" folder points, standardized.
std::string linkTarget(const std::filesystem::path& entry, const std::filesystem::path& sitesFolder) {
    std::error_code error;
    auto destination = std::filesystem::read_symlink(entry, error);
    if (!error) {
        return platform::standardizedPath(destination.is_absolute() ? destination.string()
                                                                    : (sitesFolder / destination).string());
    }
    auto resolved = std::filesystem::canonical(entry, error);
    return platform::standardizedPath(error ? entry.string() : resolved.string());
}

} // namespace

const std::set<std::string>& EnvironmentImporterService::skipProjectDirs() {
    static const std::set<std::string> names = {"node_modules", "vendor",      ".git", "build",
                                                "DerivedData",  "tmp", "__pycache__", ".build"};
    return names;
}

const std::set<std::string>& EnvironmentImporterService::xamppBoilerplateDirs() {
    static const std::set<std::string> names = {"dashboard",  "img",   "webalizer", "xampp",
                                                "bitnami",    "restricted", "usage", "cgi-bin"};
    return names;
}

const std::set<std::string>& EnvironmentImporterService::mampBoilerplateDirs() {
    static const std::set<std::string> names = {"mamp", "phpmyadmin", "phpliteadmin", "cgi-bin", "welcome"};
    return names;
}

ScanResult EnvironmentImporterService::scanValetStyleRoot(ExternalEnvironmentSource source,
                                                          const std::filesystem::path& rootDir) const {
    const auto configFile = rootDir / "config.json";
    const auto sitesFolder = rootDir / "Sites";
    if (!importfs::exists(configFile) && !importfs::exists(sitesFolder)) {
        return notDetected(source);
    }
    const ValetConfig config = readValetConfig(configFile);
    const std::string& tld = config.tld;

    NginxOverrides overrides;
    for (const auto& entry : importfs::visibleEntries(rootDir / "Nginx")) {
        if (!importfs::exists(entry) || importfs::isFolder(entry)) {
            continue;
        }
        const auto text = readUTF8File(entry, maxConfigFileBytes);
        if (!text) {
            continue;
        }
        std::string fallback = entry.filename().string();
        if (fallback.ends_with(".conf")) {
            fallback.resize(fallback.size() - 5);
        }
        for (auto& record : WebServerConfigParsers::parseNginxConfig(*text, fallback)) {
            overrides.insert_or_assign(platform::lowercased(record.serverName), std::move(record));
        }
    }

    std::set<std::string> certificateNames;
    for (const auto& entry : importfs::visibleEntries(rootDir / "Certificates")) {
        if (platform::lowercased(entry.extension().string()) != ".crt") {
            continue;
        }
        const std::string name = platform::lowercased(entry.stem().string());
        if (!name.empty()) {
            certificateNames.insert(name);
        }
    }

    ScanResult result{EnvironmentSourceScan{.source = source}, {}, {}};
    std::set<std::string> seenDomains;

    auto links = importfs::visibleEntries(sitesFolder);
    std::stable_sort(links.begin(), links.end(), [](const auto& a, const auto& b) {
        return platform::localizedCaseInsensitiveLess(a.filename().string(), b.filename().string());
    });
    for (const auto& entry : links) {
        const std::string name = entry.filename().string();
        const std::string target = linkTarget(entry, sitesFolder);
        const bool linked = importfs::isFolder(target);
        const std::string primaryKey = FrameworkAndEnvDetector::sanitizeHostLabel(name) + "." + tld;
        const std::string secondKey = platform::lowercased(name) + "." + tld;

        const auto [override, https] = matchOverride(overrides, certificateNames, primaryKey, secondKey);
        std::optional<ProjectDetectionResult> detection;
        if (linked) {
            detection = FrameworkAndEnvDetector::detect(target);
        }
        const bool proxies = override != nullptr && override->proxyPassURL.has_value();

        std::string documentRoot = target;
        if (override != nullptr && override->documentRoot) {
            documentRoot = *override->documentRoot;
        } else if (detection) {
            documentRoot = detection->documentRoot;
        }
        std::optional<std::string> proxyTarget;
        if (proxies) {
            proxyTarget = override->proxyPassURL;
        } else if (detection) {
            proxyTarget = detection->suggestedProxyURL;
        }

        result.sites.emplace_back(ImportedSiteCandidate::Fields{
            .source = source,
            .name = name,
            .domain = primaryKey,
            .tld = tld,
            .rootPath = target,
            .documentRoot = documentRoot,
            .kind = proxies ? SiteServingKind::reverseProxy : (detection ? detection->servingKind : SiteServingKind::php),
            .framework = detection ? detection->framework : DetectedFramework::genericPHP,
            .proxyTargetURL = proxyTarget,
            .httpsEnabled = https,
            .phpVersionHint = override != nullptr ? override->phpVersionHint : std::nullopt,
            .detectedDatabase = detection ? detection->detectedDatabase : std::nullopt,
            .pathExists = linked,
            .originNote = linked ? "Linked site" : "Broken symlink",
        });
        seenDomains.insert(primaryKey);
    }

    const std::string sitesPath = platform::standardizedPath(sitesFolder.string());
    std::set<std::string> parkedSeen;
    for (const std::string& rawPath : config.parkedPaths) {
        const std::string path = platform::standardizedPath(platform::expandingTilde(rawPath));
        if (path == sitesPath || !parkedSeen.insert(path).second) {
            continue;
        }
        const bool isFolder = importfs::isFolder(path);
        std::vector<ImportedSiteCandidate> projects;
        if (isFolder) {
            projects = scanProjectDirectory(path, source, tld, skipProjectDirs(), "Parked folder", overrides,
                                            certificateNames);
        }
        for (const auto& project : projects) {
            if (seenDomains.insert(project.domain()).second) {
                result.sites.push_back(project);
            }
        }
        result.folders.emplace_back(source, path, isFolder, count(projects));
    }

    // Sites that exist only as an nginx proxy, with no folder of their own.
    for (const auto& [key, record] : overrides) {
        if (seenDomains.contains(key) || !record.proxyPassURL) {
            continue;
        }
        auto pieces = platform::splitDroppingEmpty(key, ".");
        const std::string root = record.documentRoot.value_or(platform::Paths::home().string());
        result.sites.emplace_back(ImportedSiteCandidate::Fields{
            .source = source,
            .name = pieces.empty() ? key : std::string(pieces.front()),
            .domain = key,
            .tld = splitDomainAndTLD(key, tld).tld,
            .rootPath = root,
            .documentRoot = root,
            .kind = SiteServingKind::reverseProxy,
            .framework = DetectedFramework::vite,
            .proxyTargetURL = record.proxyPassURL,
            .httpsEnabled = record.httpsEnabled || certificateNames.contains(key),
            .phpVersionHint = record.phpVersionHint,
            .detectedDatabase = std::nullopt,
            .pathExists = true,
            .originNote = "Nginx proxy",
        });
    }

    result.scan = EnvironmentSourceScan{
        .source = source,
        .isDetected = true,
        .configPath = rootDir.string(),
        .detectedTLD = tld,
        .siteCount = count(result.sites),
        .parkedFolderCount = count(result.folders),
        .note = "TLD *." + tld + std::string(kNoteSeparator) + std::to_string(result.sites.size()) + " sites, " +
                std::to_string(result.folders.size()) + " parked folders",
    };
    return result;
}

ScanResult EnvironmentImporterService::scanXAMPP(const std::filesystem::path& rootDir,
                                                 const std::string& fallbackTLD) const {
    const auto htdocs = rootDir / "htdocs";
    const auto vhostsFile = rootDir / "etc/extra/httpd-vhosts.conf";
    if (!importfs::exists(rootDir) || (!importfs::exists(htdocs) && !importfs::exists(vhostsFile))) {
        return notDetected(ExternalEnvironmentSource::xampp);
    }
    ScanResult result{EnvironmentSourceScan{.source = ExternalEnvironmentSource::xampp}, {}, {}};
    importfs::LeftOut leftOut;
    RememberedRoots roots;
    for (const auto& file : {vhostsFile, rootDir / "etc/extra/httpd-ssl.conf"}) {
        if (auto text = readUTF8File(file, maxConfigFileBytes)) {
            addRecordCandidates(WebServerConfigParsers::parseApacheVHosts(*text), ExternalEnvironmentSource::xampp,
                                fallbackTLD, file.filename().string(), result.sites, &leftOut);
        }
    }
    roots.remember(result.sites);
    if (importfs::exists(htdocs)) {
        roots.addNew(scanProjectDirectory(htdocs, ExternalEnvironmentSource::xampp, fallbackTLD,
                                          unionOf(xamppBoilerplateDirs(), skipProjectDirs()), "htdocs", {}, {}),
                     result.sites);
    }
    const std::string note = result.sites.empty() ? "XAMPP installed (no custom vhosts or htdocs projects found)"
                                                  : std::to_string(result.sites.size()) + " sites in vhosts/htdocs";
    result.scan = EnvironmentSourceScan{
        .source = ExternalEnvironmentSource::xampp,
        .isDetected = true,
        .configPath = rootDir.string(),
        .siteCount = count(result.sites),
        .note = importfs::withLeftOutNote(note, leftOut),
    };
    return result;
}

ScanResult EnvironmentImporterService::scanMAMP(const std::filesystem::path& mampDir,
                                                const std::filesystem::path& mampProDir,
                                                const std::string& fallbackTLD) const {
    const bool hasMAMP = importfs::exists(mampDir);
    if (!hasMAMP && !importfs::exists(mampProDir)) {
        return notDetected(ExternalEnvironmentSource::mamp);
    }
    constexpr auto source = ExternalEnvironmentSource::mamp;
    ScanResult result{EnvironmentSourceScan{.source = source}, {}, {}};
    importfs::LeftOut leftOut;
    for (const auto& file : {mampDir / "conf/apache/extra/httpd-vhosts.conf", mampDir / "conf/apache/extra/httpd-ssl.conf",
                             mampProDir / "httpd.conf"}) {
        if (auto text = readUTF8File(file, maxConfigFileBytes)) {
            addRecordCandidates(WebServerConfigParsers::parseApacheVHosts(*text), source, fallbackTLD,
                                file.filename().string(), result.sites, &leftOut);
        }
    }
    if (auto text = readUTF8File(mampDir / "conf/nginx/nginx.conf", maxConfigFileBytes)) {
        addRecordCandidates(WebServerConfigParsers::parseNginxConfig(*text, std::nullopt), source, fallbackTLD,
                            "MAMP nginx.conf", result.sites, &leftOut);
    }
    RememberedRoots roots;
    roots.remember(result.sites);
    if (const auto htdocs = mampDir / "htdocs"; importfs::exists(htdocs)) {
        roots.addNew(scanProjectDirectory(htdocs, source, fallbackTLD, unionOf(mampBoilerplateDirs(), skipProjectDirs()),
                                          "MAMP htdocs", {}, {}),
                     result.sites);
    }
    result.scan = EnvironmentSourceScan{
        .source = source,
        .isDetected = true,
        .configPath = (hasMAMP ? mampDir : mampProDir).string(),
        .siteCount = count(result.sites),
        .note = importfs::withLeftOutNote(std::to_string(result.sites.size()) + " sites discovered", leftOut),
    };
    return result;
}

ScanResult EnvironmentImporterService::scanServBay(const std::filesystem::path& rootDir,
                                                   const std::string& fallbackTLD) const {
    constexpr auto source = ExternalEnvironmentSource::servBay;
    if (!importfs::exists(rootDir)) {
        return notDetected(source);
    }
    ScanResult result{EnvironmentSourceScan{.source = source}, {}, {}};
    importfs::LeftOut leftOut;
    for (const auto& file : {rootDir / "etc/caddy/Caddyfile", rootDir / "package/etc/caddy/Caddyfile"}) {
        if (auto text = readUTF8File(file, maxConfigFileBytes)) {
            addRecordCandidates(WebServerConfigParsers::parseCaddyfile(*text), source, fallbackTLD, "ServBay Caddyfile",
                                result.sites, &leftOut);
        }
    }
    for (const auto& folder : {rootDir / "etc/caddy/sites", rootDir / "etc/nginx/sites-enabled"}) {
        if (importfs::exists(folder)) {
            auto found = scanConfigDirectory(folder, source, fallbackTLD, &leftOut);
            result.sites.insert(result.sites.end(), found.begin(), found.end());
        }
    }
    RememberedRoots roots;
    roots.remember(result.sites);
    if (const auto www = rootDir / "www"; importfs::exists(www)) {
        roots.addNew(scanProjectDirectory(www, source, fallbackTLD, unionOf(skipProjectDirs(), {"default"}), "ServBay www",
                                          {}, {}),
                     result.sites);
    }
    result.scan = EnvironmentSourceScan{
        .source = source,
        .isDetected = true,
        .configPath = rootDir.string(),
        .siteCount = count(result.sites),
        .note = importfs::withLeftOutNote(std::to_string(result.sites.size()) + " ServBay sites", leftOut),
    };
    return result;
}

ScanResult EnvironmentImporterService::scanHomebrewWebServers(const std::vector<std::filesystem::path>& nginxDirs,
                                                              const std::vector<std::filesystem::path>& apacheFiles,
                                                              const std::string& fallbackTLD,
                                                              const std::vector<std::filesystem::path>& apacheDirs) const {
    constexpr auto source = ExternalEnvironmentSource::homebrewWebServer;
    ScanResult result{EnvironmentSourceScan{.source = source}, {}, {}};
    std::optional<std::string> configPath;
    importfs::LeftOut leftOut;
    // nginx reads every folder into one configuration (an upstream declared in
    // conf.d serves a site in sites-enabled), so the names are gathered first.
    const std::set<std::string> upstreams = nginxUpstreamsIn(nginxDirs);
    for (const auto& folder : nginxDirs) {
        if (!importfs::exists(folder)) {
            continue;
        }
        configPath = configPath.value_or(folder.string());
        auto found = scanConfigDirectory(folder, source, fallbackTLD, &leftOut, upstreams);
        result.sites.insert(result.sites.end(), found.begin(), found.end());
    }
    for (const auto& file : apacheFiles) {
        if (!importfs::exists(file)) {
            continue;
        }
        configPath = configPath.value_or(file.string());
        if (auto text = readUTF8File(file, maxConfigFileBytes)) {
            addRecordCandidates(WebServerConfigParsers::parseApacheVHosts(*text), source, fallbackTLD,
                                file.filename().string(), result.sites, &leftOut);
        }
    }
    for (const auto& folder : apacheDirs) {
        if (!importfs::exists(folder)) {
            continue;
        }
        configPath = configPath.value_or(folder.string());
        auto found = scanConfigDirectory(folder, source, fallbackTLD, &leftOut);
        result.sites.insert(result.sites.end(), found.begin(), found.end());
    }
    result.scan = EnvironmentSourceScan{
        .source = source,
        // A configuration whose every host was left out still shows, with why.
        .isDetected = configPath.has_value() && (!result.sites.empty() || !leftOut.reasons.empty()),
        .configPath = configPath,
        .siteCount = count(result.sites),
        .note = importfs::withLeftOutNote(std::to_string(result.sites.size()) + " Nginx/Apache vhosts", leftOut),
    };
    return result;
}

} // namespace zentoquarn
