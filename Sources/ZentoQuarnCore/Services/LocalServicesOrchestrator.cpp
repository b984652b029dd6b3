#include "ZentoQuarnCore/Services/LocalServicesOrchestrator.hpp"

#include "Platform/LoopbackPortProbe.hpp"

namespace zentoquarn {

bool LocalServicesOrchestrator::isLoopbackPortOpen(std::uint16_t port, int timeoutMs) {
    return platform::isLoopbackPortOpen(port, timeoutMs);
}

} // namespace zentoquarn
