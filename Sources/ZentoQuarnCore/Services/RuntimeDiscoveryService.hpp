#pragma once

#include "ZentoQuarnCore/Models/PHPRuntimeInfo.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zentoquarn {

struct RuntimeDiscoveryReport {
    // Newest version first.
    std::vector<PHPRuntimeInfo> phpRuntimes;
    std::vector<NodeRuntimeInfo> nodeRuntimes;
    std::optional<std::string> composerPath;
    std::chrono::system_clock::time_point scannedAt;

    bool operator==(const RuntimeDiscoveryReport&) const = default;
};

// What discovery reads from the machine. The live form looks at the real
// install folders, the user's home and the executable locator; tests point the
// fixed folders under a temporary root and locate executables themselves.
struct RuntimeDiscoveryEnvironment {
    using Locate = std::function<std::optional<std::filesystem::path>(
        const std::string& name, const std::vector<std::filesystem::path>& extraSearchDirectories)>;
    // Runs an executable with arguments and returns its standard output when
    // it exits with status 0 and prints valid UTF-8.
    using Capture = std::function<std::optional<std::string>(const std::filesystem::path& executable,
                                                             const std::vector<std::string>& arguments)>;

    // Prefix of the absolute install folders ("/opt/homebrew", "/usr/bin/php", ...).
    std::filesystem::path systemRoot;
    std::filesystem::path home;
    Locate locate;
    Capture capture;

    static RuntimeDiscoveryEnvironment live();
};

// Finds the PHP and Node installations on the machine, runs each to learn its
// version (PHP also its ini file and modules) and lists them newest first.
// Changes nothing on disk and never fails: what cannot be read or run is
// skipped.
class RuntimeDiscoveryService {
public:
    RuntimeDiscoveryService();
    explicit RuntimeDiscoveryService(RuntimeDiscoveryEnvironment environment);

    RuntimeDiscoveryReport discoverAll() const;

    std::optional<std::string> locateComposer() const;
    std::vector<PHPRuntimeInfo> discoverPHPRuntimes(const std::optional<std::string>& composerPath) const;
    std::vector<NodeRuntimeInfo> discoverNodeRuntimes() const;
    std::optional<PHPRuntimeInfo> inspectPHPBinary(const std::string& path, RuntimeSourceKind source,
                                                   const std::optional<std::string>& composerPath) const;

    // The first two dot-separated parts of a version, or the whole version.
    static std::string majorMinor(const std::string& version);
    // The loaded php.ini, else the first additional ini file, from "--ini".
    static std::optional<std::string> iniPathFromOutput(const std::string& output);
    // Module names from "-m" without section headers, in code-point order.
    static std::vector<std::string> extensionsFromOutput(const std::string& output);
    // Digit runs compared by value, everything else character by character; a
    // prefix is smaller. Negative, zero or positive like strcmp.
    static int compareNumerically(std::string_view a, std::string_view b);

private:
    std::filesystem::path system(const std::string& absolutePath) const;

    RuntimeDiscoveryEnvironment environment_;
};

} // namespace zentoquarn
