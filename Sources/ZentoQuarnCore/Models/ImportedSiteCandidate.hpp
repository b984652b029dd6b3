#pragma once

#include "ZentoQuarnCore/Models/DetectedEnvDatabase.hpp"
#include "ZentoQuarnCore/Models/DetectedFramework.hpp"
#include "ZentoQuarnCore/Models/ExternalEnvironmentSource.hpp"
#include "ZentoQuarnCore/Models/SiteServingKind.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentoquarn {

// One site found in another local-server tool. Its identity is the source, the
// lower-cased domain and the standardized root path, so the same project found
// by two tools gives two candidates.
class ImportedSiteCandidate {
public:
    struct Fields {
        ExternalEnvironmentSource source;
        std::string name;
        std::string domain;
        std::string tld;
        std::string rootPath;
        std::string documentRoot;
        SiteServingKind kind;
        DetectedFramework framework;
        std::optional<std::string> proxyTargetURL;
        bool httpsEnabled;
        // major.minor, for example 8.3.
        std::optional<std::string> phpVersionHint;
        std::optional<DetectedEnvDatabase> detectedDatabase;
        bool pathExists;
        std::string originNote;
    };

    // Lower-cases domain and TLD, standardizes both paths and forms the id.
    explicit ImportedSiteCandidate(Fields fields);

    const std::string& id() const { return id_; }
    ExternalEnvironmentSource source() const { return fields_.source; }
    const std::string& name() const { return fields_.name; }
    const std::string& domain() const { return fields_.domain; }
    const std::string& tld() const { return fields_.tld; }
    const std::string& rootPath() const { return fields_.rootPath; }
    const std::string& documentRoot() const { return fields_.documentRoot; }
    SiteServingKind kind() const { return fields_.kind; }
    DetectedFramework framework() const { return fields_.framework; }
    const std::optional<std::string>& proxyTargetURL() const { return fields_.proxyTargetURL; }
    bool httpsEnabled() const { return fields_.httpsEnabled; }
    const std::optional<std::string>& phpVersionHint() const { return fields_.phpVersionHint; }
    const std::optional<DetectedEnvDatabase>& detectedDatabase() const { return fields_.detectedDatabase; }
    bool pathExists() const { return fields_.pathExists; }
    const std::string& originNote() const { return fields_.originNote; }

    // Every field, for building a changed copy through the constructor.
    const Fields& fields() const { return fields_; }

    bool operator==(const ImportedSiteCandidate& other) const;

private:
    std::string id_;
    Fields fields_;
};

// One parked folder found in another tool; its identity is the source and the
// standardized path.
class ImportedParkedFolderCandidate {
public:
    ImportedParkedFolderCandidate(ExternalEnvironmentSource source, std::string_view path, bool pathExists,
                                  std::int64_t discoveredProjectCount);

    const std::string& id() const { return id_; }
    ExternalEnvironmentSource source() const { return source_; }
    const std::string& path() const { return path_; }
    bool pathExists() const { return pathExists_; }
    std::int64_t discoveredProjectCount() const { return discoveredProjectCount_; }

    // The path with a leading home-folder path written as "~".
    std::string displayName() const;

    bool operator==(const ImportedParkedFolderCandidate&) const = default;

private:
    std::string id_;
    ExternalEnvironmentSource source_;
    std::string path_;
    bool pathExists_;
    std::int64_t discoveredProjectCount_;
};

} // namespace zentoquarn
