#include "ZentoQuarnCLI/CommandSupport.hpp"

#include "Platform/FilePath.hpp"
#include "ZentoQuarnCLI/ZentoQuarnCLIRunner.hpp"

#include <filesystem>
#include <iostream>

namespace zentoquarn::cli {

std::optional<std::string> currentDirectory() {
    std::error_code error;
    auto here = std::filesystem::current_path(error);
    if (error || !std::filesystem::is_directory(here, error)) {
        return std::nullopt;
    }
    return platform::standardizedPath(here.string());
}

void reportMissingCurrentDirectory() {
    std::cerr << "Error: the current folder no longer exists. Change to an existing folder and try again.\n";
}

std::optional<std::string> absoluteFolder(const std::string& path) {
    if (std::filesystem::path(path).is_absolute()) {
        return platform::standardizedPath(path);
    }
    auto here = currentDirectory();
    if (!here) {
        reportMissingCurrentDirectory();
        return std::nullopt;
    }
    return platform::standardizedPath(*here + "/" + path);
}

bool refuseRootFolder(const std::string& folder) {
    if (folder != "/") {
        return false;
    }
    std::cerr << "Error: the root folder / cannot be a site folder.\n";
    return true;
}

bool isPortBridgeActive(ZentoQuarnCLIRunner& runner, const ZentoQuarnSettings& settings) {
    return runner.bridge.isPortBridgeActive(settings);
}

bool mintCertificates(ZentoQuarnCLIRunner& runner, const LocalSite& site) {
    bool minted = true;
    for (const std::string& host : site.allHostnames()) {
        try {
            runner.tlsManager.identity(host);
        } catch (const QuarnTLSError& error) {
            // A name no certificate can carry (such as a wildcard alias) is
            // no failure of the authority: the site's other names still work.
            if (error.kind() != QuarnTLSError::Kind::invalidHostName) {
                std::cerr << "Error creating the certificate for " << host << ": " << error.what() << '\n';
                minted = false;
            }
        } catch (const std::exception& error) {
            std::cerr << "Error creating the certificate for " << host << ": " << describe(error) << '\n';
            minted = false;
        }
    }
    return minted;
}

std::optional<RegistryUpdateLock> lockRegistry(ZentoQuarnCLIRunner& runner, std::string_view failurePrefix) {
    try {
        return runner.store.lockForUpdate();
    } catch (const std::exception& error) {
        std::cerr << failurePrefix << describe(error) << '\n';
        return std::nullopt;
    }
}

bool saveRegistry(ZentoQuarnCLIRunner& runner, const std::vector<LocalSite>& sites,
                  const std::vector<ParkedFolder>& parkedFolders, std::string_view failurePrefix) {
    try {
        runner.store.saveRegistry(sites, parkedFolders);
    } catch (const std::exception& error) {
        std::cerr << failurePrefix << describe(error) << '\n';
        return false;
    }
    SiteRegistryStore::postReloadNotification();
    return true;
}

void saveSettingsQuietly(ZentoQuarnCLIRunner& runner, const ZentoQuarnSettings& settings) {
    try {
        runner.store.saveSettings(settings);
    } catch (const std::exception&) {
        // Secondary: the command's main change stands without it.
    }
}

std::string shownFramework(const LocalSite& site, std::string_view proxyWording) {
    if (site.kind == SiteServingKind::reverseProxy && site.framework == DetectedFramework::staticHTML) {
        return std::string(proxyWording);
    }
    // A parked folder's rescan refreshes the framework but keeps the serving
    // kind: a site found as static files that has an index.php by now is
    // still served as static files, and the other way round.
    if (site.kind == SiteServingKind::staticFiles && defaultServingKind(site.framework) == SiteServingKind::php) {
        return std::string(displayName(DetectedFramework::staticHTML));
    }
    if (site.kind == SiteServingKind::php && defaultServingKind(site.framework) == SiteServingKind::staticFiles) {
        return std::string(displayName(DetectedFramework::genericPHP));
    }
    return std::string(displayName(site.framework));
}

std::string describe(const std::exception& error) {
    // The library's own text reads "filesystem error: <step>: <reason> [<path>]";
    // the user needs the reason and the file.
    if (const auto* fileError = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        std::string text = fileError->code().message();
        if (!fileError->path1().empty()) {
            text += ": " + fileError->path1().string();
        }
        return text;
    }
    return error.what();
}

} // namespace zentoquarn::cli
