#include "Platform/FileServing.hpp"

#include "Platform/AsTuple.hpp"
#include "Platform/FilePath.hpp"
#include "Platform/ProcessSignals.hpp"


#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Large enough to keep the socket buffer full, small enough that one
// connection does not hold its thread for long.
constexpr std::size_t kSendfileSliceBytes = 1 << 20;

FileAttributes attributesOf(const struct stat& info) {
    FileAttributes attributes;
    attributes.size = static_cast<std::uint64_t>(info.st_size);
    attributes.modificationSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    if (info.st_mtim.tv_sec < 0 && info.st_mtim.tv_nsec > 0) attributes.modificationSeconds += 1;
    attributes.isDirectory = S_ISDIR(info.st_mode);
    return attributes;
}

// Where an open descriptor really points, as the kernel names it. Nothing
// when /proc is not there, the name does not fit, or the file was removed
// meanwhile (the kernel then appends " (deleted)").
std::optional<std::filesystem::path> pathOfDescriptor(int descriptor) {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link, target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target || target[0] != '/') return std::nullopt;
    const std::string_view text(target, static_cast<std::size_t>(length));
    if (text.ends_with(" (deleted)")) return std::nullopt;
    return std::filesystem::path(text);
}

// `path` opened for reading when no symbolic link is on the way; a regular
// file stays open. Non-blocking, so that a FIFO does not wait for a writer.
std::optional<ResolvedPath> openWithoutLinks(const std::string& path) {
#ifdef SYS_openat2
    open_how how{};
    how.flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long descriptor = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (descriptor < 0) return std::nullopt;
    ReadableFile handle(static_cast<int>(descriptor));
    struct stat info {};
    if (::fstat(handle.descriptor(), &info) != 0) return std::nullopt;
    ResolvedPath resolved{path, attributesOf(info), true, {}};
    if (S_ISREG(info.st_mode)) resolved.readable = std::move(handle);
    return resolved;
#else
    (void)path;
    return std::nullopt;
#endif
}

} // namespace

std::optional<ResolvedPath> resolveExistingPath(const std::string& path) {
    if (isCleanAbsolutePath(path)) {
        if (auto resolved = openWithoutLinks(path)) return resolved;
    }
    // O_PATH opens without reading anything, so neither a FIFO nor a device
    // notices; the descriptor only names the file.
    const int descriptor = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    const ReadableFile named(descriptor);
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) return std::nullopt;
    auto resolved = pathOfDescriptor(descriptor);
    if (!resolved) return std::nullopt;
    ResolvedPath result{resolved->string(), attributesOf(info), false, {}};
    if (S_ISREG(info.st_mode)) {
        // Opened again through the descriptor, not the path: the same file,
        // wherever its links point by now.
        char link[32];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
        result.readable = ReadableFile(::open(link, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    }
    return result;
}

std::filesystem::path resolvingSymlinks(const std::filesystem::path& path) {
    if (const int descriptor = ::open(path.c_str(), O_PATH | O_CLOEXEC); descriptor >= 0) {
        const ReadableFile closer(descriptor);
        if (auto resolved = pathOfDescriptor(descriptor)) return std::move(*resolved);
    }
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
    return attributesOf(info);
}

std::optional<FileAttributes> fileAttributes(const ReadableFile& file) {
    struct stat info {};
    if (::fstat(file.descriptor(), &info) != 0) return std::nullopt;
    return attributesOf(info);
}

asio::awaitable<bool> sendFileToSocket(asio::ip::tcp::socket& socket, std::span<const std::uint8_t> head,
                                       const ReadableFile& file, std::uint64_t offset, std::uint64_t length,
                                       std::uint64_t* taken) {
    const int fileDescriptor = file.descriptor();
    if (fileDescriptor < 0) co_return false;
    // sendfile cannot say MSG_NOSIGNAL: a client that left mid-file must
    // fail the send, not end the process.
    ignoreBrokenPipes();
    asio::error_code error;
    if (!socket.non_blocking()) socket.non_blocking(true, error);
    if (error) co_return false;
    const int socketDescriptor = socket.native_handle();

    // The head is held back (MSG_MORE) until the file's first bytes join it,
    // so a small file leaves in one segment rather than two.
    while (!head.empty()) {
        const ssize_t sent = ::send(socketDescriptor, head.data(), head.size(), MSG_MORE | MSG_NOSIGNAL);
        if (sent > 0) {
            head = head.subspan(static_cast<std::size_t>(sent));
            if (taken) *taken += static_cast<std::uint64_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) co_return false;
        auto [failed] = co_await socket.async_wait(asio::ip::tcp::socket::wait_write, kAsTuple);
        if (failed) co_return false;
    }

    off_t position = static_cast<off_t>(offset);
    std::uint64_t remaining = length;
    while (remaining > 0) {
        const ssize_t sent = ::sendfile(socketDescriptor, fileDescriptor, &position,
                                        static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kSendfileSliceBytes)));
        if (sent > 0) {
            remaining -= static_cast<std::uint64_t>(sent);
            if (taken) *taken += static_cast<std::uint64_t>(sent);
            continue;
        }
        if (sent == 0) co_return false; // the file ended before the promised length
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) co_return false;
        auto [failed] = co_await socket.async_wait(asio::ip::tcp::socket::wait_write, kAsTuple);
        if (failed) co_return false;
    }
    co_return true;
}

} // namespace platform
