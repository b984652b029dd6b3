#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace platform {
class Bundle;
}

namespace zentokit {

// Asked for the kit's resource folder when there is none.
class ZentoModuleBundleError : public std::runtime_error {
public:
    ZentoModuleBundleError();
};

// The folder "ZentoKit_ZentoKit.bundle" that carries the kit's own resource
// files. The build copies `Sources/ZentoKit/Resources/` into it inside the
// programs' resources folder and installs it there.
class ZentoModuleBundle {
public:
    static constexpr std::string_view folderName = "ZentoKit_ZentoKit.bundle";

    // The process's resource folder, looked up on first use and kept for the
    // life of the process; absent when no candidate holds it, so that every
    // resource asked for through it is simply not found.
    static const std::optional<ZentoModuleBundle>& module();
    // The same folder for callers that cannot do without it: throws
    // ZentoModuleBundleError when there is none.
    static const ZentoModuleBundle& required();
    // A resource of the process's folder; absent without one.
    static std::optional<std::filesystem::path> resourcePath(std::string_view name, std::string_view extension);

    // The folders searched, first wins: the main bundle's resources folder, the
    // resources folder beside the code that holds the kit (the executable
    // itself when the kit is linked statically), the executable's own folder.
    // Repeats are dropped.
    static std::vector<std::filesystem::path> candidateFolders(const platform::Bundle& main,
                                                               const std::optional<platform::Bundle>& kitCode);
    // The first candidate whose "ZentoKit_ZentoKit.bundle" is a folder this
    // process can read.
    static std::optional<ZentoModuleBundle> find(const std::vector<std::filesystem::path>& candidates);

    explicit ZentoModuleBundle(std::filesystem::path folder) : folder_(std::move(folder)) {}

    const std::filesystem::path& folder() const { return folder_; }

    // The regular file `<name>.<extension>` (or `<name>` with an empty
    // extension) directly inside the folder. A name or extension holding "/"
    // or ".." is never found, so nothing outside the folder is read.
    std::optional<std::filesystem::path> filePath(std::string_view name, std::string_view extension) const;

private:
    std::filesystem::path folder_;
};

} // namespace zentokit
