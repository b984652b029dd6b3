#include "ZentoKit/System/ZentoSuiteApp.hpp"

#include "Platform/Bundle.hpp"
#include "Platform/MainExecutor.hpp"
#include "Platform/Paths.hpp"
#include "Platform/Unicode.hpp"
#include "Platform/Workspace.hpp"
#include "ZentoKit/Utilities/ZentoBinaryLocator.hpp"

#include <cassert>
#include <nlohmann/json.hpp>

namespace zentokit {

namespace {

struct AppRow {
    ZentoSuiteApp app;
    std::string_view name;
    std::string_view symbol;
};

using enum ZentoSuiteApp;

constexpr std::array<AppRow, zentoSuiteAppCount> kApps{{
    {zentoDravo, "ZentoDravo", "xmark.octagon.fill"},
    {zentoMerlo, "ZentoMerlo", "memorychip.fill"},
    {zentoThivo, "ZentoThivo", "waveform.path.ecg"},
    {zentoVaska, "ZentoVaska", "antenna.radiowaves.left.and.right"},
    {zentoSotri, "ZentoSotri", "sparkles"},
    {zentoSelmo, "ZentoSelmo", "cup.and.saucer.fill"},
    {zentoLumeth, "ZentoLumeth", "timer"},
    {zentoVorda, "ZentoVorda", "checklist.checked"},
    {zentoBrisu, "ZentoBrisu", "paperplane.fill"},
    {zentoIdrul, "ZentoIdrul", "arrow.left.arrow.right.circle.fill"},
    {zentoGlevo, "ZentoGlevo", "arrow.down.circle.fill"},
    {zentoSapri, "ZentoSapri", "arrow.down.to.line.circle.fill"},
    {zentoEbrol, "ZentoEbrol", "camera.aperture"},
    {zentoAnsik, "ZentoAnsik", "bolt.batteryblock.fill"},
    {zentoBisra, "ZentoBisra", "rectangle.topthird.inset.filled"},
    {zentoTolmar, "ZentoTolmar", "slider.horizontal.2.square.on.square"},
    {zentoAmbel, "ZentoAmbel", "waveform.and.mic"},
    {zentoHestu, "ZentoHestu", "play.rectangle.on.rectangle.fill"},
    {zentoKetsa, "ZentoKetsa", "network.badge.shield.half.filled"},
    {zentoDolva, "ZentoDolva", "terminal.fill"},
    {zentoMevro, "ZentoMevro", "shield.lefthalf.filled"},
    {zentoLubro, "ZentoLubro", "lock.shield.fill"},
    {zentoHubra, "ZentoHubra", "point.3.connected.trianglepath.dotted"},
    {zentoTromel, "ZentoTromel", "magnifyingglass.circle.fill"},
    {zentoTulko, "ZentoTulko", "book.pages.fill"},
    {zentoCrito, "ZentoCrito", "waveform.path"},
    {zentoBelsu, "ZentoBelsu", "scribble.variable"},
    {zentoUvrak, "ZentoUvrak", "ruler.fill"},
    {zentoLodri, "ZentoLodri", "music.note.list"},
    {zentoPheso, "ZentoPheso", "iphone.and.arrow.forward"},
    {zentoFenra, "ZentoFenra", "slider.horizontal.3"},
    {zentoQoral, "ZentoQoral", "brain.head.profile"},
    {zentoTesvo, "ZentoTesvo", "envelope.badge.shield.half.filled.fill"},
    {zentoZirna, "ZentoZirna", "cylinder.split.1x2.fill"},
    {zentoQuarn, "ZentoQuarn", "server.rack"},
    {zentoHulve, "ZentoHulve", "key.viewfinder"},
    {zentoTadro, "ZentoTadro", "shippingbox.fill"},
    {zentoNomsa, "ZentoNomsa", "arrow.triangle.branch"},
    {zentoFrelu, "ZentoFrelu", "externaldrive.fill.badge.checkmark"},
    {zentoGorvi, "ZentoGorvi", "tablecells.fill"},
    {zentoKevra, "ZentoKevra", "checkerboard.shield"},
    {zentoPavri, "ZentoPavri", "desktopcomputer.and.macbook"},
    {zentoJarno, "ZentoJarno", "camera.filters"},
    {zentoCeldo, "ZentoCeldo", "iphone.gen3.radiowaves.left.and.right"},
    {zentoVisko, "ZentoVisko", "externaldrive.badge.timemachine"},
    {zentoYorla, "ZentoYorla", "stethoscope"},
    {zentoGurdo, "ZentoGurdo", "checkmark.shield.fill"},
    {zentoYulta, "ZentoYulta", "folder.fill.badge.gearshape"},
    {zentoLenza, "ZentoLenza", "externaldrive.badge.checkmark"},
}};

constexpr bool rowsFollowDeclarationOrder() {
    for (std::size_t i = 0; i < kApps.size(); ++i) {
        if (static_cast<std::size_t>(kApps[i].app) != i) return false;
    }
    return true;
}
static_assert(rowsFollowDeclarationOrder());

const AppRow& row(ZentoSuiteApp app) { return kApps[static_cast<std::size_t>(app)]; }

// What the application's installed entry starts: its program, with its links
// resolved as /proc names a running one (a bare name is looked up as a tool),
// and for an interpreter the script or module it runs.
struct InstalledCommand {
    std::filesystem::path program;
    std::optional<std::string> interpretedTarget;
};

std::optional<InstalledCommand> installedCommand(ZentoSuiteApp app) {
    const auto entry = installedURL(app);
    if (!entry) return std::nullopt;
    auto program = platform::Workspace::program(*entry);
    if (program && !program->is_absolute()) {
        program = ZentoBinaryLocator::locate(program->string(), platform::Bundle::main());
    }
    if (!program) return std::nullopt;
    std::error_code error;
    auto resolved = std::filesystem::canonical(*program, error);
    return InstalledCommand{error ? std::move(*program) : std::move(resolved),
                            platform::Workspace::interpretedTarget(*entry)};
}

// Whether a process runs what the installed entry starts: the same program
// (for an interpreter, with the same script: any other python3 of the user is
// not the application), or, when the entry's program is itself a script with
// a "#!" line, its interpreter running that script. The kernel hands the
// interpreter the path the script was started by, so links are resolved first.
bool runsInstalledCommand(const platform::RunningApplication& running, const InstalledCommand& command) {
    if (running.executablePath == command.program) return running.interpretedTarget == command.interpretedTarget;
    if (command.interpretedTarget || !running.interpretedTarget) return false;
    const std::filesystem::path target(*running.interpretedTarget);
    if (!target.is_absolute()) return false; // a module or class name
    std::error_code error;
    const auto resolved = std::filesystem::canonical(target, error);
    return (error ? target : resolved) == command.program;
}

// The first running application that holds the bundle identifier as its bus
// name (ignoring letter case) or runs the installed entry's program. A
// process that merely goes by the display name (a command-line tool named
// after its application, say) is not the application.
std::optional<platform::RunningApplication> firstRunningMatch(ZentoSuiteApp app) {
    const std::string identifier = platform::lowercased(bundleIdentifier(app));
    const auto command = installedCommand(app);
    for (auto& running : platform::Workspace::runningApplications()) {
        if (running.bundleIdentifier) {
            if (platform::lowercased(*running.bundleIdentifier) == identifier) return running;
        } else if (command && runsInstalledCommand(running, *command)) {
            return running;
        }
    }
    return std::nullopt;
}

} // namespace

const std::array<ZentoSuiteApp, zentoSuiteAppCount>& allZentoSuiteApps() {
    static const auto all = [] {
        std::array<ZentoSuiteApp, zentoSuiteAppCount> apps{};
        for (std::size_t i = 0; i < apps.size(); ++i) apps[i] = kApps[i].app;
        return apps;
    }();
    return all;
}

std::string_view rawValue(ZentoSuiteApp app) { return row(app).name; }

std::optional<ZentoSuiteApp> zentoSuiteAppFromRawValue(std::string_view raw) {
    for (const AppRow& candidate : kApps) {
        if (candidate.name == raw) return candidate.app;
    }
    return std::nullopt;
}

std::string lowercasedKey(ZentoSuiteApp app) { return platform::asciiLowercased(rawValue(app)); }

std::string bundleIdentifier(ZentoSuiteApp app) { return "com.kelvane." + lowercasedKey(app); }

std::string_view symbolName(ZentoSuiteApp app) { return row(app).symbol; }

std::optional<std::filesystem::path> installedURL(ZentoSuiteApp app) {
    return platform::Workspace::desktopEntryPath(bundleIdentifier(app) + ".desktop");
}

bool isInstalled(ZentoSuiteApp app) { return installedURL(app).has_value(); }

bool isRunning(ZentoSuiteApp app) { return firstRunningMatch(app).has_value(); }

bool launch(ZentoSuiteApp app) {
    assert(platform::MainExecutor::shared().isCurrentThread() && "launch runs on the main executor");
    // True only when something was raised or started: a running process
    // without a bus name cannot be raised, and starting a second copy of it
    // is not what was asked for.
    if (const auto running = firstRunningMatch(app)) return platform::Workspace::activate(*running);
    const auto installed = installedURL(app);
    if (!installed) return false;
    return platform::Workspace::openApplication(*installed);
}

std::vector<std::string> cliBinaryNames(ZentoSuiteApp app) {
    switch (app) {
    case zentoPavri:
        return {"zentopavri", "zentopavri-cli"};
    case zentoSapri:
        return {"zentoqix", "zentosapri-cli", "zentosapri"};
    default:
        return {lowercasedKey(app) + "-cli", lowercasedKey(app)};
    }
}

std::optional<std::filesystem::path> cliExecutableURL(ZentoSuiteApp app,
                                                      const std::vector<std::string>& extraSearchDirectories) {
    const auto names = cliBinaryNames(app);
    std::vector<std::filesystem::path> folders(extraSearchDirectories.begin(), extraSearchDirectories.end());
    // A suite application's tools sit beside the program its desktop entry starts.
    if (const auto entry = installedURL(app)) {
        if (auto folder = platform::Workspace::programFolder(*entry)) folders.push_back(std::move(*folder));
    }
    folders.push_back(platform::Paths::home() / ".local" / "bin");
    for (const auto& folder : folders) {
        for (const auto& name : names) {
            const auto candidate = folder / name;
            if (ZentoBinaryLocator::isExecutableFile(candidate)) return candidate;
        }
    }
    for (const auto& name : names) {
        if (auto located = ZentoBinaryLocator::locate(name, platform::Bundle::main())) return located;
    }
    return std::nullopt;
}

bool isCLIAvailable(ZentoSuiteApp app) { return cliExecutableURL(app).has_value(); }

void to_json(nlohmann::json& json, ZentoSuiteApp app) { json = std::string(rawValue(app)); }

void from_json(const nlohmann::json& json, ZentoSuiteApp& app) {
    const auto parsed = zentoSuiteAppFromRawValue(json.get<std::string>());
    if (!parsed) {
        throw nlohmann::json::other_error::create(501, "not a suite application: " + json.get<std::string>(), &json);
    }
    app = *parsed;
}

} // namespace zentokit
