#pragma once

#include "ZentoQuarnCore/Engine/QuarnTLSManager.hpp"
#include "ZentoQuarnCore/Services/EnvironmentImporterService.hpp"
#include "ZentoQuarnCore/Services/SiteRegistryStore.hpp"
#include "ZentoQuarnCore/Services/SystemBridgeService.hpp"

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
    // Capacity of the certificate authority's identity cache in one command run.
    static constexpr int tlsIdentityCacheEntries = 128;

    ZentoQuarnCLIRunner();

    // The product's services, on their default folders; set once.
    SiteRegistryStore store;
    QuarnTLSManager tlsManager;
    SystemBridgeService bridge;
    EnvironmentImporterService importer;

    // Site commands: add and remove registry entries.
    int cmdLink(const CommandArguments& args);
    int cmdUnlink(const CommandArguments& args);
    int cmdPark(const CommandArguments& args);
    int cmdUnpark(const CommandArguments& args);
    // HTTPS per site ("secure" / "unsecure"), opening, listing, and the wildcard TLD.
    int cmdSetHTTPS(bool enabled, const CommandArguments& args);
    int cmdOpen(const CommandArguments& args);
    int cmdSites(const CommandArguments& args);
    int cmdTLD(const CommandArguments& args);
    // What runs: the servers' ports, the loopback self-test and the system
    // bridge ("status"), or the self-test alone with its verdict ("selftest").
    int cmdStatus(const CommandArguments& args);
    int cmdSelfTest(const CommandArguments& args);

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
