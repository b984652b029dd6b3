#include "Platform/FileServing.hpp"

#include <asio/posix/stream_descriptor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <cstdlib>

#include <cerrno>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Large enough to keep the socket buffer full, small enough that one
// connection does not hold its thread for long.
constexpr std::size_t kSendfileSliceBytes = 1 << 20;

struct FileCloser {
    int descriptor;
    ~FileCloser() { ::close(descriptor); }
};

} // namespace

std::filesystem::path resolvingSymlinks(const std::filesystem::path& path) {
    // realpath does one pass over the components; the library's
    // weakly_canonical asks about every prefix first, which costs a request
    // several times the system calls.
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        std::filesystem::path result(resolved);
        std::free(resolved);
        return result;
    }
    std::error_code error;
    std::filesystem::path result = std::filesystem::weakly_canonical(path, error);
    return error ? path.lexically_normal() : result;
}

std::optional<FileAttributes> fileAttributes(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    FileAttributes attributes;
    attributes.size = static_cast<std::uint64_t>(info.st_size);
    attributes.modificationSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    if (info.st_mtim.tv_sec < 0 && info.st_mtim.tv_nsec > 0) attributes.modificationSeconds += 1;
    attributes.isDirectory = S_ISDIR(info.st_mode);
    return attributes;
}

asio::awaitable<bool> sendFileToSocket(int socketDescriptor, const std::filesystem::path& path, std::uint64_t offset,
                                       std::uint64_t length, asio::any_io_executor executor) {
    // A second descriptor for the same socket lets us wait for room without
    // reaching into the connection object that owns the first one.
    const int fileDescriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fileDescriptor < 0) co_return false;
    const FileCloser closer{fileDescriptor};
    const int waitDescriptor = ::fcntl(socketDescriptor, F_DUPFD_CLOEXEC, 0);
    if (waitDescriptor < 0) co_return false;
    asio::posix::stream_descriptor waiter(executor, waitDescriptor);
    const int flags = ::fcntl(socketDescriptor, F_GETFL);
    if (flags < 0 || ::fcntl(socketDescriptor, F_SETFL, flags | O_NONBLOCK) < 0) co_return false;

    off_t position = static_cast<off_t>(offset);
    std::uint64_t remaining = length;
    while (remaining > 0) {
        const ssize_t sent = ::sendfile(socketDescriptor, fileDescriptor, &position,
                                        static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kSendfileSliceBytes)));
        if (sent > 0) {
            remaining -= static_cast<std::uint64_t>(sent);
            continue;
        }
        if (sent == 0) co_return false; // the file ended before the promised length
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) co_return false;
        asio::error_code error;
        co_await waiter.async_wait(asio::posix::stream_descriptor::wait_write,
                                   asio::redirect_error(asio::use_awaitable, error));
        if (error) co_return false;
    }
    co_return true;
}

} // namespace platform
