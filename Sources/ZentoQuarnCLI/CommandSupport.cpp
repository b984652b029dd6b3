#include "ZentoQuarnCLI/CommandSupport.hpp"

#include "Platform/FilePath.hpp"
#include "ZentoQuarnCLI/ZentoQuarnCLIRunner.hpp"

#include <filesystem>
#include <iostream>

namespace zentoquarn::cli {

std::string currentDirectory() {
    std::error_code error;
    auto here = std::filesystem::current_path(error);
    return platform::standardizedPath(error ? std::string(".") : here.string());
}

bool isPortBridgeActive(ZentoQuarnCLIRunner& runner, const ZentoQuarnSettings& settings) {
    return runner.bridge.inspectStatus(settings, runner.tlsManager).isPortBridgeActive();
}

void mintCertificates(ZentoQuarnCLIRunner& runner, const LocalSite& site) {
    for (const std::string& host : site.allHostnames()) {
        try {
            runner.tlsManager.identity(host);
        } catch (const std::exception&) {
            // Minting is a secondary step: the site keeps HTTPS on without it.
        }
    }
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
