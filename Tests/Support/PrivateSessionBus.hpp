#pragma once

#include <sys/types.h>

#include <string>

namespace zentotest {

// A session bus of a test's own (a `dbus-daemon --session` started for it and
// stopped with it), so that names and signals of other tests running at the
// same time do not reach it.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // The value for DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return address_; }

private:
    std::string address_;
    pid_t pid_ = 0;
};

} // namespace zentotest
