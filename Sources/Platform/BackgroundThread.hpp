#pragma once

namespace platform {

// Marks the calling thread as background work: when it wakes on a processor
// that is busy serving, it waits for that processor's next turn instead of
// taking it over at once. Its lines, writes and other chores still run as
// soon as the processor is free. Best effort: a system that refuses leaves
// the thread as it was.
void markCurrentThreadAsBackground();

} // namespace platform
