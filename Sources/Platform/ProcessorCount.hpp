#pragma once

namespace platform {

// How many processors this process may run on: the CPUs of its affinity mask
// (what `taskset` or a container's CPU set leaves it), else the processors
// the system has online; never below 1.
unsigned usableProcessorCount();

} // namespace platform
