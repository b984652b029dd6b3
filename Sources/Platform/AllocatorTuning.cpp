#include "Platform/AllocatorTuning.hpp"

#include <malloc.h>

// Read by jemalloc as it starts, in a program linked with it; the C
// library's allocator knows no such name. jemalloc keeps freed pages for its
// decay time (ten seconds) and returns them only when some thread allocates
// or frees again: a host that goes idle after a burst would keep its peak for
// as long as it stays idle. Its background thread does that work on its own.
extern "C" {
const char* malloc_conf = "background_thread:true";
}

namespace platform {

void keepFreedMemoryForReuse() {
    // Buffers up to 4 MiB come from the heap rather than their own mapping,
    // and up to 256 MiB of free heap stays with the process.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TOP_PAD, 16 * 1024 * 1024);
}

} // namespace platform
