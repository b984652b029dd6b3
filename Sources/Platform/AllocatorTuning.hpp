#pragma once

namespace platform {

// Makes the C allocator keep freed memory for reuse instead of handing it
// back to the system after every large free. A server that allocates and
// frees a response-sized buffer per request otherwise pays for fresh pages
// (and their zeroing by the kernel) on every request. Call once, early, in a
// long-running server process.
void keepFreedMemoryForReuse();

} // namespace platform
