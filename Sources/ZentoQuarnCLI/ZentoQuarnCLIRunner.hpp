#pragma once

#include "ZentoQuarnCore/Models/ZentoQuarnSettings.hpp"
#include "ZentoQuarnCore/Services/EnvironmentImporterService.hpp"
#include "ZentoQuarnCore/Services/SiteRegistryStore.hpp"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentoquarn {

using CommandArguments = std::vector<std::string>;

// The one object a `zentoquarn` process builds: it holds the product's services
// and carries one operation per command, plus the argument readers every
// command uses. Building it computes folder paths only; it reads no file.
class ZentoQuarnCLIRunner {
public:
    ZentoQuarnCLIRunner() = default;

    // On the default folder in the user's application data.
    SiteRegistryStore store;
    EnvironmentImporterService importer;
    // Whether the loopback redirect of ports 80 and 443 is in force, which
    // decides whether site addresses carry a port. Until the system bridge
    // can tell, addresses keep their port: they work with or without it.
    std::function<bool(const ZentoQuarnSettings&)> isPortBridgeActive = [](const ZentoQuarnSettings&) {
        return false;
    };

    // "import": preview the other tools' sites, or merge them with "--apply".
    int cmdImport(const CommandArguments& args);
    // "env sync|mail": edit the `.env` of the project in the current folder.
    int cmdEnv(const CommandArguments& args);
    // Whether an "import --source" filter (lower-cased) selects a source.
    static bool importFilterSelects(ExternalEnvironmentSource source, const std::optional<std::string>& filter);

    // The element right after the first occurrence of `flag`, as it stands
    // (even when it begins with "-"); absent when the flag is missing or last.
    static std::optional<std::string> value(const std::string& flag, const CommandArguments& args);

    // The element after every occurrence of `flag`, in order; a collected
    // element is never itself examined as a flag.
    static std::vector<std::string> allValues(const std::string& flag, const CommandArguments& args);

    // The first element that is not a flag, skipping each value-taking flag
    // together with the element after it.
    static std::optional<std::string> firstPositionalArg(const CommandArguments& args,
                                                         const std::set<std::string>& flagsWithValues);

    // Whether a plain flag such as "--json" occurs anywhere.
    static bool hasFlag(const std::string& flag, const CommandArguments& args);
};

} // namespace zentoquarn
