#include "Platform/Bundle.hpp"

#include "Platform/BuildInfo.hpp"

#include <dlfcn.h>
#include <link.h>
#include <system_error>

namespace platform {

namespace {

std::filesystem::path currentExecutablePath() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path{} : path;
}

} // namespace

Bundle::Bundle(nlohmann::json infoDictionary, std::filesystem::path executablePath)
    : info_(std::move(infoDictionary)), executable_(std::move(executablePath)) {
    if (!info_.is_object()) {
        info_ = nlohmann::json::object();
    }
}

Bundle& Bundle::mainStorage() {
    static Bundle bundle = [] {
        // A binary built without a version carries no version keys at all, as a
        // bundle without them would.
        auto info = nlohmann::json::object();
        if (!BuildInfo::version().empty()) {
            info["CFBundleShortVersionString"] = std::string(BuildInfo::version());
        }
        if (!BuildInfo::build().empty()) {
            info["CFBundleVersion"] = std::string(BuildInfo::build());
        }
        if (!BuildInfo::bundleIdentifier().empty()) {
            info["CFBundleIdentifier"] = std::string(BuildInfo::bundleIdentifier());
        }
        return Bundle(std::move(info), currentExecutablePath());
    }();
    return bundle;
}

const Bundle& Bundle::main() { return mainStorage(); }

void Bundle::registerMainApplication(const std::string& displayName, const std::optional<std::string>& shortVersion) {
    nlohmann::json& info = mainStorage().info_;
    info["CFBundleDisplayName"] = displayName;
    info["CFBundleName"] = displayName;
    if (shortVersion) info["CFBundleShortVersionString"] = *shortVersion;
}

std::optional<Bundle> Bundle::containingCode(const void* address) {
    Dl_info info{};
    link_map* object = nullptr;
    if (::dladdr1(address, &info, reinterpret_cast<void**>(&object), RTLD_DL_LINKMAP) == 0 || object == nullptr) {
        return std::nullopt;
    }
    // The executable itself has an empty name in the loader's list (dladdr
    // would answer with argv[0], which may be relative or found on PATH).
    if (object->l_name == nullptr || object->l_name[0] == '\0') {
        auto executable = currentExecutablePath();
        return executable.empty() ? std::nullopt : std::optional<Bundle>(Bundle(nlohmann::json::object(), executable));
    }
    return Bundle(nlohmann::json::object(), std::filesystem::path(object->l_name));
}

std::optional<nlohmann::json> Bundle::infoValue(const std::string& key) const {
    auto it = info_.find(key);
    if (it == info_.end()) {
        return std::nullopt;
    }
    return *it;
}

std::filesystem::path Bundle::executableDirectory() const { return executable_.parent_path(); }

std::filesystem::path Bundle::resourcesDirectory() const {
    auto installed = executableDirectory().parent_path() / "share" / "zentoquarn";
    std::error_code ec;
    if (std::filesystem::is_directory(installed, ec)) {
        return installed;
    }
    return executableDirectory() / "share" / "zentoquarn";
}

} // namespace platform
