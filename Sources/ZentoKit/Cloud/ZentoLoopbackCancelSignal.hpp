#pragma once

#include <mutex>

namespace zentokit {

// Ends a loopback callback wait early, from any thread. A cancel sets a
// one-way flag and writes a byte into a pipe that the waiting poll watches,
// so the wait wakes at once; without a pipe (the system refused one) the
// flag alone is seen when the current poll slice ends.
class ZentoLoopbackCancelSignal {
public:
    ZentoLoopbackCancelSignal();
    ~ZentoLoopbackCancelSignal();
    ZentoLoopbackCancelSignal(const ZentoLoopbackCancelSignal&) = delete;
    ZentoLoopbackCancelSignal& operator=(const ZentoLoopbackCancelSignal&) = delete;

    void cancel();
    bool isCancelled() const;
    // The pipe's read end, or -1 when there is none or it has been closed.
    int readFD() const;
    // Closes both ends of the pipe; the flag keeps working.
    void close();

private:
    mutable std::mutex lock_;
    int readFD_ = -1;
    int writeFD_ = -1;
    bool cancelled_ = false;
};

} // namespace zentokit
