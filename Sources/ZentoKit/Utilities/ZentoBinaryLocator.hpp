#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Bundle;
}

namespace zentokit {

// Finds an external program by name, without a shell, alias or version check.
struct ZentoBinaryLocator {
    // The standard folders, searched after the bundle and the extra folders.
    static const std::vector<std::filesystem::path>& standardSearchDirectories();

    // The first executable file among: the bundle's executable folder and its
    // resources folder, each extra folder in order, "/opt/homebrew/bin",
    // "/usr/local/bin", "/usr/bin", "/bin", then each non-empty entry of PATH.
    static std::optional<std::filesystem::path> locate(std::string_view name, const platform::Bundle& bundle,
                                                       const std::vector<std::string>& extraSearchDirectories = {});

    // The entry exists, is not a folder, and the current user may execute it.
    static bool isExecutableFile(const std::filesystem::path& path);

    // The candidate paths in the order they are tested (duplicates kept).
    static std::vector<std::filesystem::path>
    candidates(std::string_view name, const platform::Bundle& bundle,
               const std::vector<std::string>& extraSearchDirectories = {});
};

} // namespace zentokit
