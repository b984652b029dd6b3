#include "Platform/GlobalShortcuts.hpp"

#include "Platform/OperatingSystem.hpp"
#include "Platform/PortalGlobalShortcuts.hpp"
#include "Platform/X11KeyGrabs.hpp"

namespace platform {

std::unique_ptr<GlobalShortcuts> GlobalShortcuts::connect(PressHandler onPress) {
    if (isWaylandSession()) {
        return PortalGlobalShortcuts::connect(std::move(onPress));
    }
    return X11KeyGrabs::connect(std::move(onPress));
}

} // namespace platform
