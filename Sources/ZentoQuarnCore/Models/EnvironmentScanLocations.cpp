/*
 * Fills in default search paths for other local-server tools, some below the given home folder and
 * some absolute. The Linux set starts from the macOS one and extends it. Paths are only composed
 * here; the disk is not consulted, so a listed place may not exist.
 */
#include "ZentoQuarnCore/Models/EnvironmentScanLocations.hpp"

namespace zentoquarn {

EnvironmentScanLocations EnvironmentScanLocations::macOSDefaults(const std::filesystem::path& homeDirectory) {
    const auto support = homeDirectory / "Library/Application Support";
    // The last three stay empty because they apply to Linux only.
    return {
        .herdValetRoot = support / "Herd/config/valet",
        .valetRoot = homeDirectory / ".config/valet",
        .xamppRoot = "/Applications/XAMPP/xamppfiles",
        .mampRoot = "/Applications/MAMP",
        .mampProRoot = support / "appsolute/MAMP PRO",
        .servBayRoot = "/Applications/ServBay",
        .localWPRoot = support / "Local",
        .homebrewNginxDirs = {"/opt/homebrew/etc/nginx/servers", "/usr/local/etc/nginx/servers"},
        .homebrewApacheVHostFiles = {"/opt/homebrew/etc/httpd/extra/httpd-vhosts.conf",
                                     "/usr/local/etc/httpd/extra/httpd-vhosts.conf"},
        .apacheVHostDirs = {},
        .valetLinuxRoot = {},
        .localWPLinuxRoot = {},
    };
}

EnvironmentScanLocations EnvironmentScanLocations::linuxDefaults(const std::filesystem::path& homeDirectory) {
    EnvironmentScanLocations locations = macOSDefaults(homeDirectory);
    // Appended, since the order is the search order: the two Homebrew folders come first, then the
    // system ones.
    locations.homebrewNginxDirs.insert(locations.homebrewNginxDirs.end(),
                                       {"/etc/nginx/sites-enabled", "/etc/nginx/conf.d"});
    // Replaces the list outright, which loses nothing because the macOS defaults leave it empty.
    locations.apacheVHostDirs = {"/etc/apache2/sites-enabled"};
    locations.valetLinuxRoot = homeDirectory / ".valet";
    locations.localWPLinuxRoot = homeDirectory / ".config/Local";
    return locations;
}

} // namespace zentoquarn
