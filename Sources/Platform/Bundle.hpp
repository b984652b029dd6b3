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

    static const Bundle& main();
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
    nlohmann::json info_;
    std::filesystem::path executable_;
};

} // namespace platform
