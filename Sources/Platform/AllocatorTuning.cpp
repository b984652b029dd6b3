#include "Platform/AllocatorTuning.hpp"

#include <malloc.h>

namespace platform {

void keepFreedMemoryForReuse() {
    // Buffers up to 4 MiB come from the heap rather than their own mapping,
    // and up to 256 MiB of free heap stays with the process.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TOP_PAD, 16 * 1024 * 1024);
}

} // namespace platform
