#pragma once

#include <filesystem>
#include <vector>

namespace zentoquarn {

// Where each other local-server tool keeps its files.
struct EnvironmentScanLocations {
    std::filesystem::path herdValetRoot;
    std::filesystem::path valetRoot;
    std::filesystem::path xamppRoot;
    std::filesystem::path mampRoot;
    std::filesystem::path mampProRoot;
    std::filesystem::path servBayRoot;
    std::filesystem::path localWPRoot;
    // Folders of nginx server files, in search order.
    std::vector<std::filesystem::path> homebrewNginxDirs;
    // Apache virtual-host files, in search order.
    std::vector<std::filesystem::path> homebrewApacheVHostFiles;
    // Folders of Apache virtual-host files, in search order.
    std::vector<std::filesystem::path> apacheVHostDirs;
    // The Linux fork of Valet, read when Valet's own folder holds no installation.
    std::filesystem::path valetLinuxRoot;
    // LocalWP's settings folder on Linux, read when the macOS one holds no site list.
    std::filesystem::path localWPLinuxRoot;

    // The tools' default places. The ones under the home folder are the same
    // on Linux; the absolute ones simply do not exist there.
    static EnvironmentScanLocations macOSDefaults(const std::filesystem::path& homeDirectory);
    // The macOS places plus the Linux ones: Debian's nginx and Apache site
    // folders, the Linux Valet fork's folder and LocalWP's Linux folder.
    static EnvironmentScanLocations linuxDefaults(const std::filesystem::path& homeDirectory);

    bool operator==(const EnvironmentScanLocations&) const = default;
};

} // namespace zentoquarn
