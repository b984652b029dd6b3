#pragma once

#include "ZentoQuarnCore/Services/LinuxSystemBridgeBackend.hpp"

#include <filesystem>

namespace zentotest {

// A Linux bridge that reaches nothing of the machine: what setup writes lives
// under `written`, the machine's own state (resolv.conf, the linked trusted
// roots and the Java keystore, /proc) under `machine`, the user under `home`,
// and it never holds the administrator's rights itself.
inline zentoquarn::LinuxSystemBridgeBackend::Locations linuxBridgeLocations(const std::filesystem::path& written,
                                                                          const std::filesystem::path& machine,
                                                                          const std::filesystem::path& home) {
    zentoquarn::LinuxSystemBridgeBackend::Locations locations;
    locations.resolverDirectory = written / "resolved.conf.d";
    locations.portRedirectFile = written / "zentoquarn/port-redirect.nft";
    locations.trustedRootFile = written / "ca-certificates/zentoquarn-local-root-ca.crt";
    locations.systemdUnitDirectory = written / "systemd";
    locations.networkManagerDirectory = written / "NetworkManager";
    locations.resolvConf = machine / "resolv.conf";
    locations.systemCertificateLinks = machine / "ssl-certs";
    locations.javaKeystore = machine / "java/cacerts";
    locations.procRoot = machine / "proc";
    locations.userHome = home;
    locations.userConfigHome = home / ".config";
    locations.runsAsAdministrator = [] { return false; };
    return locations;
}

} // namespace zentotest
