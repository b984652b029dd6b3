/*
 * Finds the kit's resource folder and resolves file names inside it. The first request builds a
 * list of candidate folders from the main bundle and from the object holding the kit's code, takes
 * the first with a readable resource folder, and keeps the outcome in a function-local static.
 * Later lookups go through that shared result, and names are checked before they touch the file
 * system.
 */
#include "ZentoKit/Utilities/ZentoModuleBundle.hpp"

#include "Platform/Bundle.hpp"

#include <algorithm>
#include <string>
#include <system_error>

namespace zentokit {

namespace {

// Lives in the kit's code, so asking the loader which object holds it names
// the executable or library the kit was linked into.
const char bundleFinder = 0;

bool isPlainFileName(std::string_view name) {
    // A NUL is refused because system calls take C strings and would stop at it, opening a
    // different name from the one checked.
    return !name.empty() && name.find('/') == std::string_view::npos && name.find("..") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool isReadableFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        return false;
    }
    // Being a directory does not mean it can be listed, so a listing is opened as the real test.
    // The error_code overloads turn failures into false instead of exceptions.
    std::filesystem::directory_iterator listing(folder, ec);
    return !ec;
}

} // namespace

ZentoModuleBundleError::ZentoModuleBundleError()
    : std::runtime_error("unable to find bundle named ZentoKit_ZentoKit") {}

const std::optional<ZentoModuleBundle>& ZentoModuleBundle::module() {
    // Initialised once, even with several threads arriving together. A failed search is kept as
    // well, so a folder that appears later is not noticed by this process.
    static const std::optional<ZentoModuleBundle> found =
        find(candidateFolders(platform::Bundle::main(), platform::Bundle::containingCode(&bundleFinder)));
    return found;
}

const ZentoModuleBundle& ZentoModuleBundle::required() {
    const auto& found = module();
    if (!found) {
        throw ZentoModuleBundleError();
    }
    return *found;
}

std::optional<std::filesystem::path> ZentoModuleBundle::resourcePath(std::string_view name,
                                                                   std::string_view extension) {
    const auto& found = module();
    return found ? found->filePath(name, extension) : std::nullopt;
}

std::vector<std::filesystem::path> ZentoModuleBundle::candidateFolders(const platform::Bundle& main,
                                                                       const std::optional<platform::Bundle>& kitCode) {
    std::vector<std::filesystem::path> folders;
    auto add = [&](std::filesystem::path folder) {
        // Paths are compared as written, without consulting the disk, so two spellings of one
        // folder both stay; that costs only an extra check. The linear search keeps insertion
        // order, which is the search priority.
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(std::move(folder));
        }
    };
    if (!main.executablePath().empty()) {
        add(main.resourcesDirectory());
    }
    if (kitCode && !kitCode->executablePath().empty()) {
        add(kitCode->resourcesDirectory());
    }
    // Added last and apart from the resources folder above, so that the kit's own resources folder
    // takes precedence over the executable's.
    if (!main.executablePath().empty()) {
        add(main.executableDirectory());
    }
    return folders;
}

std::optional<ZentoModuleBundle> ZentoModuleBundle::find(const std::vector<std::filesystem::path>& candidates) {
    for (const auto& candidate : candidates) {
        auto folder = candidate / folderName;
        if (isReadableFolder(folder)) {
            return ZentoModuleBundle(std::move(folder));
        }
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> ZentoModuleBundle::filePath(std::string_view name,
                                                               std::string_view extension) const {
    // The extension may be empty but the name may not, hence the separate emptiness test before
    // the shared check.
    if (!isPlainFileName(name) || (!extension.empty() && !isPlainFileName(extension))) {
        return std::nullopt;
    }
    std::string fileName(name);
    if (!extension.empty()) {
        fileName += '.';
        fileName += extension;
    }
    // Joining can create ".." from parts that each passed: "a." with extension "b" becomes "a..b".
    if (fileName.find("..") != std::string::npos) {
        return std::nullopt;
    }
    auto file = folder_ / fileName;
    std::error_code ec;
    // A missing file, a folder or a failed status query all end as absent, with no exception.
    if (!std::filesystem::is_regular_file(file, ec)) {
        return std::nullopt;
    }
    return file;
}

} // namespace zentokit
