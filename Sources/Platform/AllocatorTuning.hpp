#pragma once

namespace platform {

// Makes the allocator of a long-running server keep freed memory for reuse
// while it serves, and give it back once the server goes idle.
//
// A server that allocates and frees a response-sized buffer per request
// otherwise pays for fresh pages (and their zeroing by the kernel) on every
// request; one that keeps its peak after a burst holds, idle, what a crowd of
// clients once cost it. Call once, early, in a long-running server process.
//
// Through jemalloc (the servers' programs link it where the build allows),
// freed pages stay for some seconds of disuse and a thread of jemalloc's own
// then hands them back, also when nothing is allocated any more; that is set
// when the program starts (`MALLOC_CONF` may still override it), and this
// call changes nothing. Through the C library's allocator, this call keeps up
// to 256 MiB of freed heap with the process.
void keepFreedMemoryForReuse();

} // namespace platform
