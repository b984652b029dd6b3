#pragma once

#include <cstdint>

namespace platform {

// The machine's installed memory in bytes (physical pages times the page
// size); 0 when the system does not tell.
std::uint64_t physicalMemoryBytes();

} // namespace platform
