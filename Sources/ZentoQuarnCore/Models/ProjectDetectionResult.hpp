#pragma once

#include "ZentoQuarnCore/Models/DetectedEnvDatabase.hpp"
#include "ZentoQuarnCore/Models/DetectedFramework.hpp"
#include "ZentoQuarnCore/Models/SiteServingKind.hpp"

#include <optional>
#include <string>

namespace zentoquarn {

// What a project folder holds, as far as a new site needs to know.
struct ProjectDetectionResult {
    DetectedFramework framework = DetectedFramework::staticHTML;
    SiteServingKind servingKind = SiteServingKind::staticFiles;
    // Absolute path of the folder that is served.
    std::string documentRoot{};
    // "http://127.0.0.1:<port>" of the project's development server; only for
    // the frameworks that are reverse-proxied.
    std::optional<std::string> suggestedProxyURL{};
    std::optional<DetectedEnvDatabase> detectedDatabase{};
    // APP_URL from `.env`, when set and non-empty.
    std::optional<std::string> envAppURL{};

    bool operator==(const ProjectDetectionResult&) const = default;
};

} // namespace zentoquarn
