#include "Platform/SharedSocket.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform::shared_socket_detail {

std::error_code duplicate(int descriptor, int& copy) {
    copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return {errno, std::system_category()};
    return {};
}

void close(int descriptor) { ::close(descriptor); }

} // namespace platform::shared_socket_detail
