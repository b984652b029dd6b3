#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace platform {

// What a macOS bundle offers the program: an information dictionary and the
// folders that hold the executable and its resources. The main bundle's
// dictionary carries "CFBundleShortVersionString", "CFBundleVersion" and "CFBundleIdentifier" from
// `BuildInfo`; tests build bundles with any dictionary they need.
class Bundle {
public:
    Bundle(nlohmann::json infoDictionary, std::filesystem::path executablePath);

    // The running program: the version, build and identifier compiled in, and
    // the display name its host program registered. Without a registration
    // the dictionary holds no name, and callers fall back to the program's
    // own file name (`currentProcessName`).
    static const Bundle& main();
    // Made by a host program once at start, before any other thread reads the
    // main bundle: the name users know it by ("CFBundleDisplayName" and
    // "CFBundleName") and, when given, the version it shows in place of the
    // compiled-in one ("CFBundleShortVersionString").
    static void registerMainApplication(const std::string& displayName,
                                        const std::optional<std::string>& shortVersion = std::nullopt);
    // The bundle of the executable or shared library that holds the code at
    // `address` (found with dladdr); absent when no loaded object holds it.
    static std::optional<Bundle> containingCode(const void* address);

    // The dictionary value for a key, absent when the key is missing.
    std::optional<nlohmann::json> infoValue(const std::string& key) const;
    const nlohmann::json& infoDictionary() const { return info_; }

    const std::filesystem::path& executablePath() const { return executable_; }
    // The folder that holds the executable.
    std::filesystem::path executableDirectory() const;
    // `<exe>/../share/zentoquarn` when installed; the build tree's folder otherwise.
    std::filesystem::path resourcesDirectory() const;

private:
    static Bundle& mainStorage();

    nlohmann::json info_;
    std::filesystem::path executable_;
};

} // namespace platform
