#pragma once

namespace platform {

// Makes the C allocator keep freed memory for reuse instead of handing it
// back to the system after every large free. A server that allocates and
// frees a response-sized buffer per request otherwise pays for fresh pages
// (and their zeroing by the kernel) on every request. Call once, early, in a
// long-running server process. This tunes the C library's allocator; a
// program linked with jemalloc keeps freed memory by jemalloc's own rules
// (pages go back only after seconds unused), and the call changes nothing.
void keepFreedMemoryForReuse();

} // namespace platform
