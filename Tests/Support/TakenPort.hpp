#pragma once

#include <cstdint>

namespace zentotest {

// A loopback TCP port another program holds: listening on 127.0.0.1, on a
// port the system chose, until released or destroyed. Throws
// std::runtime_error when no port can be had.
class TakenPort {
public:
    TakenPort();
    ~TakenPort();
    TakenPort(const TakenPort&) = delete;
    TakenPort& operator=(const TakenPort&) = delete;

    std::uint16_t port() const { return port_; }
    void release();

private:
    int descriptor_;
    std::uint16_t port_ = 0;
};

} // namespace zentotest
