/*
 * Guards a one-way flag and a wake-up pipe with one mutex, so that cancelling, closing and asking
 * may happen on different threads.
 */
#include "ZentoKit/Cloud/ZentoLoopbackCancelSignal.hpp"

#include "Platform/LoopbackCallbackSocket.hpp"

namespace zentokit {

namespace socket = platform::loopbacksocket;

ZentoLoopbackCancelSignal::ZentoLoopbackCancelSignal() {
    if (auto ends = socket::makePipe()) {
        readFD_ = ends->first;
        writeFD_ = ends->second;
    }
}

ZentoLoopbackCancelSignal::~ZentoLoopbackCancelSignal() { close(); }

void ZentoLoopbackCancelSignal::cancel() {
    std::lock_guard guard(lock_);
    cancelled_ = true;
    // Written under the lock, so `close` cannot shut the descriptor in between and let the byte
    // land in whatever reuses its number.
    if (writeFD_ >= 0) socket::writeWakeByte(writeFD_);
}

bool ZentoLoopbackCancelSignal::isCancelled() const {
    std::lock_guard guard(lock_);
    return cancelled_;
}

int ZentoLoopbackCancelSignal::readFD() const {
    std::lock_guard guard(lock_);
    return readFD_;
}

void ZentoLoopbackCancelSignal::close() {
    std::lock_guard guard(lock_);
    socket::closeDescriptor(readFD_);
    socket::closeDescriptor(writeFD_);
    // With -1 in place a later `cancel` only sets the flag, and the destructor does not close the
    // old numbers again.
    readFD_ = -1;
    writeFD_ = -1;
}

} // namespace zentokit
