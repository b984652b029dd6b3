#include "Platform/Paths.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace platform {

namespace {

std::filesystem::path absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return {};
    }
    return std::filesystem::path(value);
}

std::filesystem::path xdgFolder(const char* variable, const std::filesystem::path& fallbackUnderHome) {
    auto fromEnvironment = absoluteFromEnvironment(variable);
    if (!fromEnvironment.empty()) {
        return fromEnvironment;
    }
    return Paths::home() / fallbackUnderHome;
}

} // namespace

std::filesystem::path Paths::home() {
    auto fromEnvironment = absoluteFromEnvironment("HOME");
    if (!fromEnvironment.empty()) {
        return fromEnvironment;
    }
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return std::filesystem::path(entry->pw_dir);
    }
    return std::filesystem::path("/");
}

std::filesystem::path Paths::applicationSupport() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path Paths::caches() { return xdgFolder("XDG_CACHE_HOME", ".cache"); }

std::filesystem::path Paths::state() { return xdgFolder("XDG_STATE_HOME", ".local/state"); }

std::filesystem::path Paths::config() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path Paths::temp() {
    auto fromEnvironment = absoluteFromEnvironment("TMPDIR");
    return fromEnvironment.empty() ? std::filesystem::path("/tmp") : fromEnvironment;
}

} // namespace platform
