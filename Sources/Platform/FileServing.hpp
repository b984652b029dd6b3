#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

// The path with every symbolic link resolved, "." and ".." removed: one
// realpath(3) when the path exists; otherwise the existing part resolved and
// the rest kept as written.
std::filesystem::path resolvingSymlinks(const std::filesystem::path& path);

// What the file server needs to know about a file, from one stat(2).
struct FileAttributes {
    std::uint64_t size = 0;
    // Whole seconds since 1970, cut toward zero.
    std::int64_t modificationSeconds = 0;
    bool isDirectory = false;
};
std::optional<FileAttributes> fileAttributes(const std::filesystem::path& path);

// Sends `length` bytes of `file` from `offset` to a connected TCP socket with
// sendfile(2), so the bytes never pass through this process. Waits on
// `executor` while the socket is full. False when the file cannot be opened,
// ends early, or the socket fails; the peer then sees a cut-short response.
asio::awaitable<bool> sendFileToSocket(int socketDescriptor, const std::filesystem::path& file, std::uint64_t offset,
                                       std::uint64_t length, asio::any_io_executor executor);

} // namespace platform
