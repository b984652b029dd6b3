#include "Platform/BackgroundThread.hpp"

#include <sched.h>

namespace platform {

void markCurrentThreadAsBackground() {
    // SCHED_BATCH keeps the thread's share of the processor but never lets
    // its wake-up preempt the running thread. On Linux the call applies to
    // the calling thread only.
    const sched_param parameters{};
    (void)sched_setscheduler(0, SCHED_BATCH, &parameters);
}

} // namespace platform
