#pragma once

#include "ZentoQuarnCore/Services/SiteRegistryStore.hpp"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentoquarn {

class ZentoQuarnCLIRunner;

// Helpers the command handlers share.
namespace cli {

// The standardized path of the process's current folder.
std::string currentDirectory();

// Whether the loopback redirect of 80 and 443 works, so site URLs leave out the port.
bool isPortBridgeActive(ZentoQuarnCLIRunner& runner, const ZentoQuarnSettings& settings);

// Asks the certificate authority for a certificate for every host name of the
// site, domain first. A name that cannot get one is skipped: the site is
// served with HTTPS on regardless and the next request retries.
void mintCertificates(ZentoQuarnCLIRunner& runner, const LocalSite& site);

// Takes the registry's update lock for a command that loads the files in order
// to save them; hold it until the save. On failure prints `failurePrefix` and
// the reason on standard error and answers nothing.
std::optional<RegistryUpdateLock> lockRegistry(ZentoQuarnCLIRunner& runner, std::string_view failurePrefix);

// Saves the registry, the main step of a command. On failure prints
// `failurePrefix` and the reason on standard error and answers false; on
// success posts the reload notification.
bool saveRegistry(ZentoQuarnCLIRunner& runner, const std::vector<LocalSite>& sites,
                  const std::vector<ParkedFolder>& parkedFolders, std::string_view failurePrefix);

// Saves the settings as a secondary step, whose failure the command passes over.
void saveSettingsQuietly(ZentoQuarnCLIRunner& runner, const ZentoQuarnSettings& settings);

// The description of a failed step, as printed after the step's prefix.
std::string describe(const std::exception& error);

} // namespace cli
} // namespace zentoquarn
