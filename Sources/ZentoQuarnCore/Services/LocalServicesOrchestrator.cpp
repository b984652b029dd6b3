/*
 * Combines two kinds of evidence, what Homebrew reports and whether a default port answers, into
 * one entry per service kind, and passes start, stop and restart on to `brew services`. Discovery
 * reads the service list and the installed formula folders once, then goes through the kinds,
 * preferring a service row to an installed folder and a folder to the default formula name. The
 * resulting entry is the input of perform and of the first deep link builder. Only the Homebrew
 * locations and the port probe are kept between calls; nothing is cached, so brew is looked up
 * anew each time it is needed.
 */
#include "ZentoQuarnCore/Services/LocalServicesOrchestrator.hpp"

#include "Platform/Bundle.hpp"
#include "Platform/LoopbackPortProbe.hpp"
#include "Platform/OperatingSystem.hpp"
#include "Platform/URLText.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoKit/Utilities/ZentoBinaryLocator.hpp"
#include "ZentoKit/Utilities/ZentoProcessError.hpp"
#include "ZentoKit/Utilities/ZentoProcessRunner.hpp"

#include <algorithm>
#include <functional>

namespace zentoquarn {

namespace {

constexpr std::string_view kDeepLinkScheme = "zentozirna";
constexpr std::string_view kLoopbackHost = "127.0.0.1";
constexpr std::string_view kUnsafeFormulaText = "Unsafe formula name.";

bool matchesKind(LocalServiceKind kind, std::string_view name) {
    for (std::string_view prefix : formulaPrefixes(kind)) {
        if (name == prefix || (name.starts_with(prefix) && name.size() > prefix.size() && name[prefix.size()] == '@')) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string_view rawValue(LocalServiceAction action) {
    switch (action) {
    case LocalServiceAction::start:
        return "start";
    case LocalServiceAction::stop:
        return "stop";
    case LocalServiceAction::restart:
        return "restart";
    }
    // Reached only with a value outside the named actions, since each of those returns above.
    return "start";
}

LocalServicesOrchestrator::LocalServicesOrchestrator() : LocalServicesOrchestrator(Locations{}) {}

LocalServicesOrchestrator::LocalServicesOrchestrator(Locations locations, PortProbe probe)
    : locations_(std::move(locations)), probe_(std::move(probe)) {
    if (!probe_) {
        // Calling an empty std::function throws, so discovery needs a probe in place from the
        // start. The time limit applies to one port; the kinds are probed one after another, so
        // the waits add up.
        probe_ = [](std::uint16_t port) { return isLoopbackPortOpen(port, discoveryProbeTimeoutMs); };
    }
}

bool LocalServicesOrchestrator::isLoopbackPortOpen(std::uint16_t port, int timeoutMs) {
    return platform::isLoopbackPortOpen(port, timeoutMs);
}

// The fixed candidates win over the search, in their listed order. With searchForBrew off they are
// the only places that count, which lets a caller rule out a brew found elsewhere on the machine.
std::optional<std::filesystem::path> LocalServicesOrchestrator::resolveBrew() const {
    for (const auto& candidate : locations_.brewCandidates) {
        if (zentokit::ZentoBinaryLocator::isExecutableFile(candidate)) {
            return candidate;
        }
    }
    if (!locations_.searchForBrew) {
        return std::nullopt;
    }
    return zentokit::ZentoBinaryLocator::locate("brew", platform::Bundle::main());
}

std::vector<LocalServicesOrchestrator::BrewServiceRow> LocalServicesOrchestrator::readBrewServicesList() const {
    auto brew = resolveBrew();
    if (!brew) {
        return {};
    }
    zentokit::ZentoProcessResult result;
    try {
        result = zentokit::ZentoProcessRunner::run(*brew, {"services", "list"}, std::nullopt, std::nullopt, true);
    } catch (const std::exception&) {
        return {}; // discovery degrades to the port probes
    }
    // The split lines are views into this string, so it has to stay alive and unchanged until the
    // rows have been copied out.
    const std::string output = result.stdoutString();
    std::vector<std::string_view> lines = platform::split(output, "\n");
    // The first line is the column header, so fewer than two lines means that no service is
    // listed.
    if (result.exitCode != 0 || lines.size() < 2) {
        return {};
    }
    std::vector<BrewServiceRow> rows;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // The first word is the name and the second the status; later columns are ignored. "redis
        // started user" gives the name "redis" and the status "started", and the empty piece after
        // a final line feed has too few words and is skipped. The status is lowercased because
        // matchBrewEntry compares it with "started". No process id is read here.
        const std::vector<std::string_view> pieces = platform::splitDroppingEmpty(lines[i], platform::kBlanks);
        if (pieces.size() >= 2) {
            rows.push_back({std::string(pieces[0]), platform::lowercased(pieces[1]), std::nullopt});
        }
    }
    return rows;
}

std::vector<std::string> LocalServicesOrchestrator::readBrewInstalledFormulas() const {
    std::vector<std::string> names;
    for (const auto& folder : locations_.formulaDirectories) {
        // With the error code, a folder that does not exist gives an empty range instead of an
        // exception, so an unused Homebrew prefix adds nothing.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

std::optional<LocalServicesOrchestrator::BrewServiceRow>
LocalServicesOrchestrator::matchBrewEntry(LocalServiceKind kind, const std::vector<BrewServiceRow>& entries) {
    std::optional<BrewServiceRow> firstMatch;
    for (const BrewServiceRow& row : entries) {
        if (!matchesKind(kind, row.name)) {
            continue;
        }
        if (row.status == "started") {
            return row;
        }
        if (!firstMatch) {
            firstMatch = row;
        }
    }
    return firstMatch;
}

std::optional<std::string> LocalServicesOrchestrator::matchInstalledFormula(LocalServiceKind kind,
                                                                            const std::vector<std::string>& formulas) {
    std::optional<std::string> greatest;
    for (const std::string& name : formulas) {
        if (matchesKind(kind, name) && (!greatest || name > *greatest)) {
            greatest = name;
        }
    }
    return greatest;
}

// Accepts 1 to 64 characters, letters, digits and "@._-" only. A leading '-' is refused because
// brew would read the name as an option. The explicit ASCII ranges keep the answer independent of
// the locale, and a name with a slash, such as "user/tap/name", is refused.
bool LocalServicesOrchestrator::isSafeFormulaName(std::string_view name) {
    if (name.empty() || name.size() > maximumFormulaNameLength || name.front() == '-') {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '@' || c == '.' ||
               c == '_' || c == '-';
    });
}

std::vector<LocalServiceInfo> LocalServicesOrchestrator::discoverServices() const {
    const std::vector<BrewServiceRow> rows = readBrewServicesList();
    const std::vector<std::string> formulas = readBrewInstalledFormulas();
    std::vector<LocalServiceInfo> services;
    for (LocalServiceKind kind : allLocalServiceKinds()) {
        const std::uint16_t port = defaultPort(kind);
        // Probed even when Homebrew has a row for the kind: a row that is not "started" still
        // counts as running when the port is open.
        const bool open = probe_(port);
        LocalServiceInfo info{kind, "", port, false, false, std::nullopt, std::nullopt};
        if (auto row = matchBrewEntry(kind, rows)) {
            info.brewFormula = row->name;
            info.isInstalled = true;
            info.isRunning = row->status == "started" || open;
            info.pid = row->pid;
        } else {
            // Without a service row, an open port alone marks the kind as installed and running,
            // under its default formula name. An installed folder with a closed port gives
            // installed but not running.
            auto installed = matchInstalledFormula(kind, formulas);
            info.brewFormula = installed.value_or(std::string(defaultFormula(kind)));
            info.isInstalled = installed.has_value() || open;
            info.isRunning = open;
        }
        if (info.brewFormula.find('@') != std::string::npos) {
            info.versionHint = info.brewFormula;
        }
        services.push_back(std::move(info));
    }
    return services;
}

std::string LocalServicesOrchestrator::perform(LocalServiceAction action, const LocalServiceInfo& service) const {
    auto brew = resolveBrew();
    if (!brew) {
        throw zentokit::ZentoProcessError::binaryNotFound("brew");
    }
    // The name reaches brew as an argument; still, an option-like or odd name
    // is refused before anything runs.
    if (!isSafeFormulaName(service.brewFormula)) {
        // No process has run at this point; the exit code 1 only fills the error's field.
        throw zentokit::ZentoProcessError::nonZeroExit(1, std::string(kUnsafeFormulaText));
    }
    zentokit::ZentoProcessResult result = zentokit::ZentoProcessRunner::run(
        *brew, {"services", std::string(rawValue(action)), service.brewFormula}, std::nullopt, std::nullopt, true);
    if (result.exitCode == 0) {
        return platform::trimmed(result.stdoutString());
    }
    // Error output comes first; stdout is the fallback, so that a failure reported only there
    // still reaches the caller.
    std::string text = platform::trimmed(result.stderrString());
    if (text.empty()) {
        text = result.stdoutString();
    }
    throw zentokit::ZentoProcessError::nonZeroExit(result.exitCode, std::move(text));
}

std::optional<std::string> LocalServicesOrchestrator::zentoZirnaURL(const LocalServiceInfo& service) {
    auto engine = zentoZirnaEngineAlias(service.kind);
    if (!engine) {
        return std::nullopt;
    }
    std::string user;
    if (service.kind == LocalServiceKind::mysql || service.kind == LocalServiceKind::mariadb) {
        user = "root";
    } else if (service.kind == LocalServiceKind::postgresql) {
        // PostgreSQL's initdb names the first superuser after the account that runs it, hence the
        // current user and not a fixed name. Kinds other than these three get no user item.
        user = platform::currentUserName();
    }
    std::vector<std::pair<std::string, std::string>> items{
        {"engine", std::string(*engine)},
        {"host", std::string(kLoopbackHost)},
        {"port", std::to_string(service.port)},
        {"name", "ZentoQuarn \u00b7 " + std::string(displayName(service.kind))},
    };
    if (!user.empty()) {
        items.emplace_back("user", user);
    }
    return platform::makeQueryURL(kDeepLinkScheme, "connect", items);
}

std::optional<std::string> LocalServicesOrchestrator::zentoZirnaURL(const DetectedEnvDatabase& database,
                                                                    std::string_view siteName) {
    // The engine is compared without regard to case but passed on as written in the link below. An
    // SQLite entry without a file path does not return here and gets a "connect" link instead.
    if (platform::asciiLowercased(database.engine) == "sqlite" && database.sqlitePath &&
        !database.sqlitePath->empty()) {
        return platform::makeQueryURL(kDeepLinkScheme, "open", {{"path", *database.sqlitePath}});
    }
    std::vector<std::pair<std::string, std::string>> items{
        {"engine", database.engine},
        {"host", database.host},
        {"port", std::to_string(database.port)},
        {"name", std::string(siteName)},
    };
    if (!database.database.empty()) {
        items.emplace_back("database", database.database);
    }
    if (!database.username.empty()) {
        items.emplace_back("user", database.username);
    }
    return platform::makeQueryURL(kDeepLinkScheme, "connect", items);
}

} // namespace zentoquarn
