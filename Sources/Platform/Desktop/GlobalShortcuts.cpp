#include "Platform/Desktop/GlobalShortcuts.hpp"

#include "Platform/Desktop/PortalGlobalShortcuts.hpp"
#include "Platform/Desktop/X11KeyGrabs.hpp"
#include "Platform/OperatingSystem.hpp"

namespace platform {

std::unique_ptr<GlobalShortcuts> GlobalShortcuts::connect(PressHandler onPress) {
    if (isWaylandSession()) {
        return PortalGlobalShortcuts::connect(std::move(onPress));
    }
    return X11KeyGrabs::connect(std::move(onPress));
}

} // namespace platform
