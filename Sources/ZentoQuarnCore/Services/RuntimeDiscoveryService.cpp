/*
 * Finds PHP and Node.js installations in the folders of known package managers and app bundles,
 * asks each program for its version and lists the newest first. Both searches take the same path:
 * collect candidates with their source, drop those that resolve to an executable already seen, run
 * the rest and sort. The order in which candidates are added matters, because the first path to an
 * executable decides the path and source that are reported. The system root, home folder, program
 * lookup and process start come from the environment object, while folder listings and executable
 * checks read the disk directly. Composer is located before PHP because every PHP entry carries
 * its path.
 */
#include "ZentoQuarnCore/Services/RuntimeDiscoveryService.hpp"

#include "Platform/FilePath.hpp"
#include "Platform/Bundle.hpp"
#include "Platform/Paths.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoKit/Utilities/ZentoBinaryLocator.hpp"
#include "ZentoKit/Utilities/ZentoProcessRunner.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <unistd.h>

namespace zentoquarn {

namespace {

// Bounds on how many versions of one manager are started to ask their version.
constexpr std::size_t kMaxNvmVersions = 8;
// Applies to each of the two fnm folders separately, so up to sixteen names can come from fnm.
constexpr std::size_t kMaxFnmVersionsPerFolder = 8;
constexpr std::size_t kMaxHerdNodeVersions = 6;

// Searched in this order; each prefix is placed under the environment's system root before use.
const std::array<std::string, 2> kHomebrewPrefixes = {"/opt/homebrew", "/usr/local"};

using platform::isExecutableFile;

// Entry names in the order the file system lists them; hidden ones included.
std::vector<std::string> entryNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // Both the opening and each step report through the error code, so a missing or unreadable
    // folder ends the loop with the names gathered so far instead of throwing.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    return names;
}

std::vector<std::string> sortedEntryNames(const std::filesystem::path& folder) {
    auto names = entryNames(folder);
    std::sort(names.begin(), names.end());
    return names;
}

// The last `count` names of an ascending list, from the last backwards.
std::vector<std::string> newestNames(std::vector<std::string> sortedNames, std::size_t count) {
    // For the names a, b, c and a count of 2 the result is c, b. A count of SIZE_MAX cuts nothing
    // and only reverses the order.
    std::reverse(sortedNames.begin(), sortedNames.end());
    if (sortedNames.size() > count) {
        sortedNames.resize(count);
    }
    return sortedNames;
}

// Follows links, so that different paths to one file give the same text. If that fails the path
// itself is returned, and the candidate is still told apart from others by its own name.
std::string resolvedPath(const std::filesystem::path& path) {
    std::error_code error;
    auto resolved = std::filesystem::canonical(path, error);
    return error ? path.string() : resolved.string();
}

std::string_view valueAfterFirstColon(std::string_view line) {
    // Only the first colon splits, so a value containing colons stays whole. Without a colon, find
    // returns npos, adding 1 wraps to 0, and the whole line is returned.
    return platform::trimmedOf(line.substr(line.find(':') + 1), platform::kBlanks);
}

// Accepts "php" and "php83" but not "php-fpm" or "php83.conf". The bare name passes because all_of
// is true for an empty rest.
bool isHerdPHPName(std::string_view name) {
    if (!name.starts_with("php")) {
        return false;
    }
    name.remove_prefix(3);
    return std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A stable sort, so entries with equal versions keep the order in which their folders were
// searched.
template <typename Runtime> void sortNewestFirst(std::vector<Runtime>& runtimes) {
    std::stable_sort(runtimes.begin(), runtimes.end(), [](const Runtime& a, const Runtime& b) {
        return RuntimeDiscoveryService::compareNumerically(a.version, b.version) > 0;
    });
}

struct Candidate {
    std::filesystem::path path;
    RuntimeSourceKind source;
};

// An executable reached through several paths (a Homebrew "opt" link and its
// "bin" link, the search path) is started once, under the first path that
// reached it.
std::vector<Candidate> distinctExecutables(const std::vector<Candidate>& candidates) {
    std::set<std::string> seen;
    std::vector<Candidate> distinct;
    for (const Candidate& candidate : candidates) {
        // The resolved path serves only as the key; the candidate keeps the path it was found
        // under, so a link is reported as the link and its folder can be searched for companion
        // tools.
        if (seen.insert(resolvedPath(candidate.path)).second) {
            distinct.push_back(candidate);
        }
    }
    return distinct;
}

} // namespace

RuntimeDiscoveryEnvironment RuntimeDiscoveryEnvironment::live() {
    RuntimeDiscoveryEnvironment environment;
    environment.systemRoot = "/";
    environment.home = platform::Paths::home();
    environment.locate = [](const std::string& name, const std::vector<std::filesystem::path>& extraSearchDirectories) {
        std::vector<std::string> folders;
        for (const auto& folder : extraSearchDirectories) {
            folders.push_back(folder.string());
        }
        return zentokit::ZentoBinaryLocator::locate(name, platform::Bundle::main(), folders);
    };
    environment.capture = [](const std::filesystem::path& executable,
                             const std::vector<std::string>& arguments) -> std::optional<std::string> {
        try {
            const auto result = zentokit::ZentoProcessRunner::run(executable, arguments, std::nullopt, std::nullopt,
                                                                  /*captureFullStdout=*/true);
            std::string output(result.stdout.begin(), result.stdout.end());
            // Output counts only when the program succeeded and printed valid UTF-8; otherwise the
            // caller gets the same empty result as for a program that could not be started.
            if (result.exitCode != 0 || !platform::isValidUTF8(output)) {
                return std::nullopt;
            }
            return output;
        } catch (const std::exception&) {
            // A program that cannot be started is simply not a usable runtime.
            return std::nullopt;
        }
    };
    return environment;
}

RuntimeDiscoveryService::RuntimeDiscoveryService() : RuntimeDiscoveryService(RuntimeDiscoveryEnvironment::live()) {}

RuntimeDiscoveryService::RuntimeDiscoveryService(RuntimeDiscoveryEnvironment environment)
    : environment_(std::move(environment)) {}

// The leading slash has to go, because joining with an absolute path would discard the root. With
// the root "/tmp/x", "/usr/bin/php" becomes "/tmp/x/usr/bin/php".
std::filesystem::path RuntimeDiscoveryService::system(const std::string& absolutePath) const {
    return environment_.systemRoot / std::filesystem::path(absolutePath).relative_path();
}

RuntimeDiscoveryReport RuntimeDiscoveryService::discoverAll() const {
    RuntimeDiscoveryReport report;
    report.composerPath = locateComposer();
    report.phpRuntimes = discoverPHPRuntimes(report.composerPath);
    report.nodeRuntimes = discoverNodeRuntimes();
    // Taken after both searches, so it marks the end of the scan and not its start.
    report.scannedAt = std::chrono::system_clock::now();
    return report;
}

std::optional<std::string> RuntimeDiscoveryService::locateComposer() const {
    const auto& home = environment_.home;
    auto found = environment_.locate("composer", {home / "Library/Application Support/Herd/bin", home / ".composer/vendor/bin"});
    return found ? std::optional<std::string>(found->string()) : std::nullopt;
}

// "8.3.12" gives "8.3". A version with fewer than two parts, such as "8", is returned unchanged.
std::string RuntimeDiscoveryService::majorMinor(const std::string& version) {
    auto pieces = platform::splitDroppingEmpty(version, ".");
    if (pieces.size() >= 2) {
        return std::string(pieces[0]) + "." + std::string(pieces[1]);
    }
    return version;
}

// Reads the output of `php --ini`. The main configuration file wins; the first additional file is
// used only when no main one is loaded. PHP prints "(none)" for a missing entry, which is treated
// like an empty value.
std::optional<std::string> RuntimeDiscoveryService::iniPathFromOutput(const std::string& output) {
    std::optional<std::string> loaded;
    std::optional<std::string> additional;
    for (std::string_view line : platform::splitDroppingEmpty(output, "\r\n")) {
        // Labels are searched in a lowercased copy, but the value is cut from the original line so
        // that the path keeps its case.
        const std::string lower = platform::lowercased(line);
        if (lower.find("loaded configuration file:") != std::string::npos) {
            std::string_view value = valueAfterFirstColon(line);
            if (!value.empty() && value != "(none)") {
                loaded = std::string(value);
            }
        } else if (lower.find("additional .ini files parsed:") != std::string::npos) {
            std::string_view value = valueAfterFirstColon(line);
            if (!value.empty() && value != "(none)") {
                // PHP lists the additional files separated by commas and line breaks. The first
                // one stands on the label's line and ends at the comma; the following lines carry
                // no label and match neither branch.
                additional = std::string(platform::trimmedOf(value.substr(0, value.find(',')), platform::kBlanks));
            }
        }
    }
    return loaded ? loaded : additional;
}

// `php -m` prints one module per line under headings such as "[PHP Modules]", which the bracket
// test drops. The sort is by byte value, so "Core" comes before "ctype".
std::vector<std::string> RuntimeDiscoveryService::extensionsFromOutput(const std::string& output) {
    std::vector<std::string> modules;
    for (std::string_view line : platform::splitDroppingEmpty(output, "\r\n")) {
        std::string name = platform::trimmed(line);
        if (!name.empty() && !name.starts_with('[')) {
            modules.push_back(std::move(name));
        }
    }
    std::sort(modules.begin(), modules.end());
    return modules;
}

// Returns -1, 0 or 1, comparing runs of digits by value and other characters by byte. For "8.10.1"
// and "8.9.2" the "8" and the "." are equal; then 10 meets 9, the longer run is larger, and the
// result is 1. Plain text order would have put 8.9.2 first.
int RuntimeDiscoveryService::compareNumerically(std::string_view a, std::string_view b) {
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t endA = i;
            std::size_t endB = j;
            while (endA < a.size() && isDigit(a[endA])) {
                ++endA;
            }
            while (endB < b.size() && isDigit(b[endB])) {
                ++endB;
            }
            // Compare by value: without leading zeros, the longer run is larger.
            std::string_view runA = a.substr(i, endA - i);
            std::string_view runB = b.substr(j, endB - j);
            // A run of zeros alone has no other digit, so find_first_not_of returns npos and min
            // limits the cut to the run's length. "0" and "00" thus both become empty and compare
            // equal. The digits are never converted to an integer, so a very long run cannot
            // overflow.
            runA.remove_prefix(std::min(runA.find_first_not_of('0'), runA.size()));
            runB.remove_prefix(std::min(runB.find_first_not_of('0'), runB.size()));
            if (runA.size() != runB.size()) {
                return runA.size() < runB.size() ? -1 : 1;
            }
            if (int order = runA.compare(runB); order != 0) {
                return order < 0 ? -1 : 1;
            }
            // The runs are equal in value but may differ in length, as "08" and "8" do, so each
            // index moves to the end of its own run.
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j]) {
            // Compared as unsigned, so bytes above 127 sort the same way whether or not plain char
            // is signed.
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        }
        ++i;
        ++j;
    }
    // One text has ended with everything equal so far, and the one with characters left is the
    // greater: "8.3.1" is above "8.3".
    if (i < a.size()) {
        return 1;
    }
    return j < b.size() ? -1 : 0;
}

// Starts the program up to three times: for the version, the configuration files and the modules.
// Only the version is required; if one of the other calls fails, its field keeps its default and
// the runtime is still reported.
std::optional<PHPRuntimeInfo> RuntimeDiscoveryService::inspectPHPBinary(
    const std::string& path, RuntimeSourceKind source, const std::optional<std::string>& composerPath) const {
    // This makes PHP print the bare version, so no banner has to be parsed.
    auto versionOutput = environment_.capture(path, {"-r", "echo PHP_VERSION;"});
    if (!versionOutput) {
        return std::nullopt;
    }
    PHPRuntimeInfo runtime;
    runtime.version = platform::trimmed(*versionOutput);
    if (runtime.version.empty()) {
        return std::nullopt;
    }
    runtime.majorMinor = majorMinor(runtime.version);
    runtime.binaryPath = path;
    runtime.source = source;
    if (auto ini = environment_.capture(path, {"--ini"})) {
        runtime.iniPath = iniPathFromOutput(*ini);
    }
    if (auto modules = environment_.capture(path, {"-m"})) {
        runtime.loadedExtensions = extensionsFromOutput(*modules);
    }
    runtime.composerPath = composerPath;
    return runtime;
}

std::vector<PHPRuntimeInfo> RuntimeDiscoveryService::discoverPHPRuntimes(
    const std::optional<std::string>& composerPath) const {
    std::vector<Candidate> candidates;
    auto addIfExecutable = [&](const std::filesystem::path& path, RuntimeSourceKind source) {
        if (isExecutableFile(path)) {
            candidates.push_back({path, source});
        }
    };

    for (const std::string& prefix : kHomebrewPrefixes) {
        // Added before the "opt" folders, so the linked PHP is reported under the short "bin" path
        // and its "opt" path is dropped as a duplicate.
        addIfExecutable(system(prefix + "/bin/php"), RuntimeSourceKind::homebrew);
        const auto optFolder = system(prefix + "/opt");
        for (const std::string& name : entryNames(optFolder)) {
            if (name == "php" || name.starts_with("php@")) {
                addIfExecutable(optFolder / name / "bin/php", RuntimeSourceKind::homebrew);
            }
        }
    }
    const auto herdBin = environment_.home / "Library/Application Support/Herd/bin";
    for (const std::string& name : entryNames(herdBin)) {
        if (isHerdPHPName(name)) {
            addIfExecutable(herdBin / name, RuntimeSourceKind::herd);
        }
    }
    addIfExecutable(system("/Applications/XAMPP/xamppfiles/bin/php"), RuntimeSourceKind::custom);
    const auto mampFolder = system("/Applications/MAMP/bin/php");
    // No limit here, so every matching version is a candidate. The order still counts where two
    // folders lead to the same executable.
    for (const std::string& name : newestNames(sortedEntryNames(mampFolder), SIZE_MAX)) {
        if (name.starts_with("php")) {
            addIfExecutable(mampFolder / name / "bin/php", RuntimeSourceKind::custom);
        }
    }
    const auto servBayFolder = system("/Applications/ServBay/package/php");
    for (const std::string& name : newestNames(sortedEntryNames(servBayFolder), SIZE_MAX)) {
        addIfExecutable(servBayFolder / name / "current/bin/php", RuntimeSourceKind::custom);
    }
    addIfExecutable(system("/usr/bin/php"), RuntimeSourceKind::system);
    // Comes last, so a PHP already found in a known folder keeps its more telling source. Only one
    // reached by no other path is reported as custom.
    if (auto located = environment_.locate("php", {})) {
        candidates.push_back({*located, RuntimeSourceKind::custom});
    }

    std::vector<PHPRuntimeInfo> runtimes;
    // Duplicates are removed before the inspection because each one would cost up to three process
    // starts.
    for (const Candidate& candidate : distinctExecutables(candidates)) {
        if (auto runtime = inspectPHPBinary(candidate.path.string(), candidate.source, composerPath)) {
            runtimes.push_back(std::move(*runtime));
        }
    }
    sortNewestFirst(runtimes);
    return runtimes;
}

std::vector<NodeRuntimeInfo> RuntimeDiscoveryService::discoverNodeRuntimes() const {
    const auto& home = environment_.home;
    auto asText = [](const std::optional<std::filesystem::path>& path) {
        return path ? std::optional<std::string>(path->string()) : std::nullopt;
    };
    // Looked up once before the loop, since the result does not depend on the Node.js version
    // being examined.
    const auto userPnpm = asText(environment_.locate("pnpm", {home / ".local/share/pnpm", home / "Library/pnpm"}));
    const auto userBun = asText(environment_.locate("bun", {home / ".bun/bin"}));

    std::vector<Candidate> candidates;
    auto addIfExecutable = [&](const std::filesystem::path& path, RuntimeSourceKind manager) {
        if (isExecutableFile(path)) {
            candidates.push_back({path, manager});
        }
    };
    for (const std::string& prefix : kHomebrewPrefixes) {
        addIfExecutable(system(prefix + "/bin/node"), RuntimeSourceKind::homebrew);
    }
    const auto nvmFolder = home / ".nvm/versions/node";
    // The limit counts folder names before the executable check, so a version folder without a
    // node program still uses up one of the places.
    for (const std::string& name : newestNames(sortedEntryNames(nvmFolder), kMaxNvmVersions)) {
        addIfExecutable(nvmFolder / name / "bin/node", RuntimeSourceKind::nvm);
    }
    for (const auto& fnmFolder : {home / "Library/Application Support/fnm/node-versions", home / ".fnm/node-versions"}) {
        // fnm keeps each version's files one level deeper than nvm does, in an "installation"
        // folder.
        for (const std::string& name : newestNames(sortedEntryNames(fnmFolder), kMaxFnmVersionsPerFolder)) {
            addIfExecutable(fnmFolder / name / "installation/bin/node", RuntimeSourceKind::fnm);
        }
    }
    const auto herdFolder = home / "Library/Application Support/Herd/config/nvm/versions/node";
    for (const std::string& name : newestNames(sortedEntryNames(herdFolder), kMaxHerdNodeVersions)) {
        addIfExecutable(herdFolder / name / "bin/node", RuntimeSourceKind::herd);
    }
    // On Linux the distribution's node is the common one: it is found where
    // the system keeps it and on the search path, like PHP.
    addIfExecutable(system("/usr/bin/node"), RuntimeSourceKind::system);
    if (auto located = environment_.locate("node", {})) {
        candidates.push_back({*located, RuntimeSourceKind::custom});
    }

    std::vector<NodeRuntimeInfo> runtimes;
    for (const Candidate& candidate : distinctExecutables(candidates)) {
        // Node prints its version with a leading "v", as in "v22.1.0", and it is stored that way.
        // The sort still works, because the letters compare equal and the numbers after them
        // decide.
        auto output = environment_.capture(candidate.path, {"-v"});
        if (!output) {
            continue;
        }
        NodeRuntimeInfo runtime;
        runtime.version = platform::trimmed(*output);
        // A program that succeeds but prints only blanks is left out, like one that fails.
        if (runtime.version.empty()) {
            continue;
        }
        runtime.binaryPath = candidate.path.string();
        runtime.manager = candidate.source;
        const auto folder = candidate.path.parent_path();
        // The npm beside this node belongs to the same installation and is preferred. The general
        // lookup is made only when that folder has none.
        runtime.npmPath = isExecutableFile(folder / "npm") ? std::optional<std::string>((folder / "npm").string())
                                                           : asText(environment_.locate("npm", {}));
        runtime.pnpmPath =
            isExecutableFile(folder / "pnpm") ? std::optional<std::string>((folder / "pnpm").string()) : userPnpm;
        // Not tied to any Node.js installation, so all entries carry the same path.
        runtime.bunPath = userBun;
        runtimes.push_back(std::move(runtime));
    }
    sortNewestFirst(runtimes);
    return runtimes;
}

} // namespace zentoquarn
