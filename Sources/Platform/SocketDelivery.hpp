#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// What left a connected TCP socket: every byte the peer acknowledged over the
// connection's life. A reset throws away what was still queued, so this,
// not what the sends handed to the system, is what the peer got. Nothing
// when the system cannot tell.
std::optional<std::uint64_t> bytesAcknowledged(int descriptor);

} // namespace platform
