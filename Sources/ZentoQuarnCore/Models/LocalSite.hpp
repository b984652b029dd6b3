#pragma once

#include "Platform/UUID.hpp"
#include "ZentoQuarnCore/Models/DetectedEnvDatabase.hpp"
#include "ZentoQuarnCore/Models/DetectedFramework.hpp"
#include "ZentoQuarnCore/Models/SiteServingKind.hpp"
#include "ZentoQuarnCore/Models/ZentoQuarnSettings.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zentoquarn {

// One linked or parked project. Its JSON form is shared with the desktop
// application, so the keys, defaults and normalizations are a stored format.
//
// Build sites with `LocalSite::make`, which lower-cases `domain` and `tld` and
// cleans `aliases`; the fields stay assignable afterwards.
struct LocalSite {
    platform::UUID id{};
    std::string name{};
    std::string domain{};
    std::string tld{ZentoQuarnSettings::defaultTLD};
    std::vector<std::string> aliases{};
    std::string rootPath{};
    std::string documentRoot{};
    SiteServingKind kind = SiteServingKind::staticFiles;
    DetectedFramework framework = DetectedFramework::staticHTML;
    std::optional<std::string> proxyTargetURL{};
    std::optional<std::string> phpBinaryPath{};
    bool httpsEnabled = false;
    bool isParked = false;
    std::optional<platform::UUID> parkedFolderID{};
    std::optional<DetectedEnvDatabase> detectedDatabase{};
    bool isEnabled = true;

    static LocalSite make(LocalSite fields);

    // Keeps aliases that are non-empty, hold a dot, have at most 253
    // characters and are neither repeats nor the domain itself; each is
    // trimmed of blanks and dots and lower-cased first. Order is kept.
    static std::vector<std::string> normalizeAliases(const std::vector<std::string>& aliases,
                                                     std::string_view excluding);

    // The domain followed by the aliases: every name a certificate must cover.
    std::vector<std::string> allHostnames() const;

    // Where the browser reaches the site. The port is left out when it is the
    // scheme's own or when the loopback redirect of 80 and 443 is active.
    std::string urlString(std::uint16_t httpPort, std::uint16_t httpsPort, bool portBridgeActive) const;

    // The Laravel log file of the project ("storage/logs/laravel.log" under
    // the root, made absolute).
    std::string laravelLogPath() const;

    bool operator==(const LocalSite&) const = default;
};

void to_json(nlohmann::json& json, const LocalSite& site);
// Missing keys take the defaults above (a missing id a fresh one); `name`,
// `domain`, `rootPath` and `documentRoot` are required.
void from_json(const nlohmann::json& json, LocalSite& site);

} // namespace zentoquarn
