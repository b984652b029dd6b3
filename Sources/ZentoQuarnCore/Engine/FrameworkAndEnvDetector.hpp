#pragma once

#include "ZentoQuarnCore/Models/DetectedEnvDatabase.hpp"
#include "ZentoQuarnCore/Models/ProjectDetectionResult.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zentoquarn {

// Turns a project folder into the facts a new site needs, and names into DNS
// host labels. Stateless; it only reads the file system and never fails: a
// missing or unreadable file counts as absent.
class FrameworkAndEnvDetector {
public:
    struct DotEnvFacts {
        std::optional<DetectedEnvDatabase> database;
        std::optional<std::string> appURL;

        bool operator==(const DotEnvFacts&) const = default;
    };

    // The framework (first rule that holds), how it is served, its document
    // root and, from its `.env`, the database and APP_URL. A relative path is
    // taken against the current folder.
    static ProjectDetectionResult detect(std::string_view path);

    // Whether a site's folder holds an "index.php" at this moment, in its
    // project folder or its document root: what a site found as static files
    // lacked then and may have gained since (its serving kind stays until it
    // is linked again).
    static bool hasIndexPHPNow(const std::string& rootPath, const std::string& documentRoot);

    // Reads a `.env` file; without a project root, its own folder is the root.
    // A file that is missing or not UTF-8 gives nothing.
    static DotEnvFacts parseDotEnv(const std::string& envFilePath,
                                   const std::optional<std::string>& projectRoot = std::nullopt);
    static DotEnvFacts parseDotEnvText(std::string_view text,
                                       const std::optional<std::string>& projectRoot = std::nullopt);

    // One DNS label (a-z, 0-9, inner "-"; at most 63 characters; "site" when
    // nothing is left) from any text.
    static std::string domainLabel(std::string_view folderName);
    // A dotted host name: each dot-separated piece made a label.
    static std::string sanitizeHostLabel(std::string_view name);
};

} // namespace zentoquarn
