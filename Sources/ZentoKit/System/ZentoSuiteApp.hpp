#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zentokit {

// The maker's desktop applications (the suite), this product among them. Every
// per-application name on the suite bus comes from the display name: files and
// notifications carry its lower-case form, bundle identifiers are built from it
// and JSON records carry it as it is.
enum class ZentoSuiteApp {
    zentoDravo, zentoMerlo, zentoThivo, zentoVaska, zentoSotri, zentoSelmo, zentoLumeth, zentoVorda, zentoBrisu,
    zentoIdrul, zentoGlevo, zentoSapri, zentoEbrol, zentoAnsik, zentoBisra, zentoTolmar, zentoAmbel, zentoHestu,
    zentoKetsa, zentoDolva, zentoMevro, zentoLubro, zentoHubra, zentoTromel, zentoTulko, zentoCrito, zentoBelsu,
    zentoUvrak, zentoLodri, zentoPheso, zentoFenra, zentoQoral, zentoTesvo, zentoZirna, zentoQuarn, zentoHulve,
    zentoTadro, zentoNomsa, zentoFrelu, zentoGorvi, zentoKevra, zentoPavri, zentoJarno, zentoCeldo, zentoVisko,
    zentoYorla, zentoGurdo, zentoYulta, zentoLenza
};

inline constexpr std::size_t zentoSuiteAppCount = 49;

// Every application in declaration order.
const std::array<ZentoSuiteApp, zentoSuiteAppCount>& allZentoSuiteApps();

// The display name, exact letter case ("ZentoMerlo"); also the application's id.
std::string_view rawValue(ZentoSuiteApp app);
// The application whose display name equals `raw` exactly; no aliases.
std::optional<ZentoSuiteApp> zentoSuiteAppFromRawValue(std::string_view raw);
// The display name in lower case ("zentomerlo").
std::string lowercasedKey(ZentoSuiteApp app);
// "com.kelvane." followed by the lowercased key.
std::string bundleIdentifier(ZentoSuiteApp app);
// The icon name views show for the application.
std::string_view symbolName(ZentoSuiteApp app);

// The application's desktop entry, "<bundle identifier>.desktop", looked up in
// the user's applications folder before the system's. Read afresh on every call.
std::optional<std::filesystem::path> installedURL(ZentoSuiteApp app);
bool isInstalled(ZentoSuiteApp app);
// Some running application matches: a session-bus name equal to the bundle
// identifier (ignoring letter case), or a process of this user running the
// program of the installed desktop entry (full path, links resolved).
bool isRunning(ZentoSuiteApp app);
// Activates the running application or starts the installed one. True only
// when something was activated or started: false when it is neither running
// nor installed, and for a running process that holds no bus name (nothing
// can raise it). Main executor only.
bool launch(ZentoSuiteApp app);

// The names the application's command-line tool goes by, in lookup order.
std::vector<std::string> cliBinaryNames(ZentoSuiteApp app);
// The first executable tool among the extra folders, the folder of the program
// the installed entry starts, ~/.local/bin and the binary locator's folders.
std::optional<std::filesystem::path> cliExecutableURL(ZentoSuiteApp app,
                                                      const std::vector<std::string>& extraSearchDirectories = {});
bool isCLIAvailable(ZentoSuiteApp app);

void to_json(nlohmann::json& json, ZentoSuiteApp app);
// Throws nlohmann::json::exception for anything but one of the display names.
void from_json(const nlohmann::json& json, ZentoSuiteApp& app);

} // namespace zentokit
