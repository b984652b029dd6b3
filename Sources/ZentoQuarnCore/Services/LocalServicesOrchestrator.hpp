#pragma once

#include <cstdint>

namespace zentoquarn {

// Looks after the local database and cache services.
struct LocalServicesOrchestrator {
    // Whether a TCP port on 127.0.0.1 accepts a connection within `timeoutMs`
    // milliseconds; a refused port answers at once. Blocks the caller.
    static bool isLoopbackPortOpen(std::uint16_t port, int timeoutMs);
};

} // namespace zentoquarn
