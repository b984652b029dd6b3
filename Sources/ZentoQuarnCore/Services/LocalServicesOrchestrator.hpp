#pragma once

#include "ZentoQuarnCore/Models/DetectedEnvDatabase.hpp"
#include "ZentoQuarnCore/Models/LocalServiceKind.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentoquarn {

// What `brew services` is asked to do; the raw values are its sub-commands.
enum class LocalServiceAction { start, stop, restart };

std::string_view rawValue(LocalServiceAction action);

// Looks after the local database and cache services: finds the ones installed
// with Homebrew, tells whether they run (Homebrew's word or an open default
// port), starts, stops or restarts them through `brew services`, and builds
// the database tool's deep links. Holds no state; every call blocks the
// caller until `brew` is done, without a time-out.
class LocalServicesOrchestrator {
public:
    // Where Homebrew is looked for; tests point them at stubs.
    struct Locations {
        // Tried in order before the locator's search of the usual folders and
        // PATH; Linux Homebrew's prefix comes after the macOS ones.
        std::vector<std::filesystem::path> brewCandidates{"/opt/homebrew/bin/brew", "/usr/local/bin/brew",
                                                          "/home/linuxbrew/.linuxbrew/bin/brew"};
        bool searchForBrew = true;
        // Folders holding one sub-folder per installed formula, in order.
        std::vector<std::filesystem::path> formulaDirectories{"/opt/homebrew/opt", "/usr/local/opt",
                                                              "/home/linuxbrew/.linuxbrew/opt"};
    };
    using PortProbe = std::function<bool(std::uint16_t port)>;

    static constexpr int discoveryProbeTimeoutMs = 180;
    static constexpr std::size_t maximumFormulaNameLength = 64;

    LocalServicesOrchestrator();
    explicit LocalServicesOrchestrator(Locations locations, PortProbe probe = {});

    // Whether a TCP port on 127.0.0.1 accepts a connection within `timeoutMs`
    // milliseconds; a refused port answers at once. Blocks the caller.
    static bool isLoopbackPortOpen(std::uint16_t port, int timeoutMs);

    // One entry per kind, in kind order. Never fails: without Homebrew the
    // port probes are the only evidence.
    std::vector<LocalServiceInfo> discoverServices() const;
    // Runs `brew services <action> <formula>` and returns its trimmed output.
    // Throws zentokit::ZentoProcessError (binaryNotFound "brew"; nonZeroExit
    // with "Unsafe formula name." or Homebrew's error text) and
    // std::system_error when brew cannot be started.
    std::string perform(LocalServiceAction action, const LocalServiceInfo& service) const;
    std::optional<std::filesystem::path> resolveBrew() const;

    // "zentozirna://connect?engine=...&host=127.0.0.1&port=...&name=...[&user=...]";
    // absent for kinds the tool cannot open.
    static std::optional<std::string> zentoZirnaURL(const LocalServiceInfo& service);
    // A project's database: "zentozirna://open?path=..." for an SQLite file,
    // else a "connect" link with the database's own fields.
    static std::optional<std::string> zentoZirnaURL(const DetectedEnvDatabase& database, std::string_view siteName);

private:
    struct BrewServiceRow {
        std::string name;
        std::string status;
        std::optional<std::int32_t> pid;
    };

    std::vector<BrewServiceRow> readBrewServicesList() const;
    std::vector<std::string> readBrewInstalledFormulas() const;
    static std::optional<BrewServiceRow> matchBrewEntry(LocalServiceKind kind,
                                                        const std::vector<BrewServiceRow>& entries);
    static std::optional<std::string> matchInstalledFormula(LocalServiceKind kind,
                                                            const std::vector<std::string>& formulas);
    static bool isSafeFormulaName(std::string_view name);

    Locations locations_;
    PortProbe probe_;
};

} // namespace zentoquarn
