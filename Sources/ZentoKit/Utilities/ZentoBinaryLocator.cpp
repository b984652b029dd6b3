/*
 * Turns a program name into a path by first building the complete ordered list of candidate paths
 * and then testing them one after another. The order of that list is the whole search policy,
 * because the first executable hit wins. Only the fixed folder list is kept between calls; PATH is
 * read again on each search.
 */
#include "ZentoKit/Utilities/ZentoBinaryLocator.hpp"

#include "Platform/Bundle.hpp"

#include "Platform/FilePath.hpp"

#include <cstdlib>
#include <unistd.h>

namespace zentokit {

bool ZentoBinaryLocator::isExecutableFile(const std::filesystem::path& path) { return platform::isExecutableFile(path); }

const std::vector<std::filesystem::path>& ZentoBinaryLocator::standardSearchDirectories() {
    // Homebrew's folders stay in the list: Homebrew on Linux uses the first.
    static const std::vector<std::filesystem::path> folders{"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin",
                                                            "/bin"};
    return folders;
}

std::vector<std::filesystem::path> ZentoBinaryLocator::candidates(std::string_view name,
                                                                  const platform::Bundle& bundle,
                                                                  const std::vector<std::string>& extra) {
    std::vector<std::filesystem::path> result;
    if (!bundle.executablePath().empty()) {
        result.push_back(bundle.executableDirectory() / name);
        result.push_back(bundle.resourcesDirectory() / name);
    }
    for (const auto& folder : extra) {
        // Joining with an absolute name discards the folder, so such a name yields the same path
        // for every entry.
        result.push_back(std::filesystem::path(folder) / name);
    }
    for (const auto& folder : standardSearchDirectories()) {
        result.push_back(folder / name);
    }
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest(path);
        while (!rest.empty()) {
            auto colon = rest.find(':');
            // On the last entry colon is npos and substr takes all that is left. Empty entries are
            // skipped, so "/a::/b" gives /a and /b; a shell would read the gap as the current
            // directory.
            if (auto entry = rest.substr(0, colon); !entry.empty()) {
                result.push_back(std::filesystem::path(entry) / name);
            }
            rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        }
    }
    return result;
}

std::optional<std::filesystem::path> ZentoBinaryLocator::locate(std::string_view name,
                                                                const platform::Bundle& bundle,
                                                                const std::vector<std::string>& extra) {
    for (const auto& candidate : candidates(name, bundle, extra)) {
        if (isExecutableFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace zentokit
