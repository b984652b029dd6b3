/*
 * Counts the CPUs the scheduler lets the caller run on, falling back to the online count when the
 * affinity mask cannot be read.
 */
#include "Platform/ProcessorCount.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace platform {

unsigned usableProcessorCount() {
    // The mask may name more CPUs than a cpu_set_t holds: grow until it fits.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        const std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> mask(CPU_ALLOC(cpus), [](cpu_set_t* set) {
            CPU_FREE(set);
        });
        if (!mask) break;
        CPU_ZERO_S(size, mask.get());
        if (::sched_getaffinity(0, size, mask.get()) == 0) {
            return std::max(1, CPU_COUNT_S(size, mask.get()));
        }
        // EINVAL means the mask was too small, so the next pass doubles it; another error would
        // not go away with a larger one.
        if (errno != EINVAL) break;
    }
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1u;
}

} // namespace platform
