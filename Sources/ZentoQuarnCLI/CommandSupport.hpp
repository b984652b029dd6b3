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

// The standardized path of the process's current folder; absent when that
// folder has been deleted (a shell can still be inside it).
std::optional<std::string> currentDirectory();

// Prints why a command cannot work from a current folder that is gone.
void reportMissingCurrentDirectory();

// A folder argument made absolute against the current folder and
// standardized. Absent, after printing why, when it is relative and the
// current folder is gone: resolving it against "/" would name another folder.
std::optional<std::string> absoluteFolder(const std::string& path);

// Prints that `/` cannot be a site's folder when `folder` is it, and answers
// whether it was: a site there would serve the whole file system.
bool refuseRootFolder(const std::string& folder);

// Whether the loopback redirect of 80 and 443 works, so site URLs leave out the port.
bool isPortBridgeActive(ZentoQuarnCLIRunner& runner, const ZentoQuarnSettings& settings);

// Asks the certificate authority for a certificate for every host name of the
// site, domain first. A name that is no host name (a wildcard alias) is
// skipped. When the authority itself fails (openssl missing or failing, a
// file that cannot be written) prints the error on standard error and
// answers false; the remaining names are still tried.
bool mintCertificates(ZentoQuarnCLIRunner& runner, const LocalSite& site);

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

// What a site is shown as: its framework, or, for a site served as a reverse
// proxy whose folder showed no framework (the detector's static-HTML
// fallback), `proxyWording`: its files are not what answers.
std::string shownFramework(const LocalSite& site, std::string_view proxyWording);

// The description of a failed step, as printed after the step's prefix.
std::string describe(const std::exception& error);

} // namespace cli
} // namespace zentoquarn
