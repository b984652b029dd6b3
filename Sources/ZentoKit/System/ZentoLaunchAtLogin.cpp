#include "ZentoKit/System/ZentoLaunchAtLogin.hpp"

#include "Platform/AutostartEntry.hpp"
#include "Platform/Bundle.hpp"

#include <exception>
#include <string>

namespace zentokit {

namespace {

std::string applicationID() {
    auto identifier = platform::Bundle::main().infoValue("CFBundleIdentifier");
    return identifier && identifier->is_string() ? identifier->get<std::string>() : std::string();
}

// The name desktops list the entry under: the bundle's name when it has one,
// else the executable's.
std::string displayName() {
    auto name = platform::Bundle::main().infoValue("CFBundleName");
    if (name && name->is_string()) {
        return name->get<std::string>();
    }
    return platform::Bundle::main().executablePath().filename().string();
}

} // namespace

bool ZentoLaunchAtLogin::isEnabled() {
    try {
        return platform::AutostartEntry::isEnabled(applicationID(), platform::Bundle::main().executablePath());
    } catch (const std::exception&) {
        return false; // no usable application id
    }
}

bool ZentoLaunchAtLogin::setEnabled(bool enabled) {
    try {
        if (enabled) {
            platform::AutostartEntry::write(applicationID(), displayName(), platform::Bundle::main().executablePath());
        } else {
            platform::AutostartEntry::remove(applicationID());
        }
        return true;
    } catch (const std::exception&) {
        // The reason is not passed on; callers only learn that it failed.
        return false;
    }
}

} // namespace zentokit
