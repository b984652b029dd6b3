#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "Platform/ReadableFile.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace platform {

// The path with every symbolic link resolved, "." and ".." removed: what the
// system says an open of the path reached (as `resolveExistingPath`), else
// realpath(3); for a missing path the existing part resolved and the rest
// kept as written.
std::filesystem::path resolvingSymlinks(const std::filesystem::path& path);

// What the file server needs to know about a file, from one stat(2).
struct FileAttributes {
    std::uint64_t size = 0;
    // Whole seconds since 1970, cut toward zero.
    std::int64_t modificationSeconds = 0;
    bool isDirectory = false;
};
std::optional<FileAttributes> fileAttributes(const std::filesystem::path& path);

// An existing path with every symbolic link resolved, and the attributes of
// what it names, from one open(2): a clean absolute path (`isCleanAbsolutePath`)
// that opens with no symbolic link on the way is its own resolution (`linkFree`,
// and so is every folder above it); any other is resolved by asking the
// system where the open landed. A few system calls however deep the path,
// where walking it component by component costs one per component. Nothing
// when the path cannot be opened (missing, no permission) or the system
// cannot say; callers then fall back to `resolvingSymlinks` and
// `fileAttributes`.
//
// A regular file comes open for reading (`readable`): the very file whose
// place and attributes were checked, so a link swapped afterwards cannot
// change what is read.
struct ResolvedPath {
    std::string path;
    FileAttributes attributes;
    bool linkFree = false;
    ReadableFile readable;
};
std::optional<ResolvedPath> resolveExistingPath(const std::string& path);

// The attributes of a file already open.
std::optional<FileAttributes> fileAttributes(const ReadableFile& file);

// Sends `length` bytes of `file` from `offset` to a connected TCP socket with
// sendfile(2), so the bytes never pass through this process; `head` goes
// first, in the same segment as the file's first bytes. Waits on the socket
// while it is full. False when the file ends early or the socket fails; the
// peer then sees a cut-short response. `taken`, when given, grows by every
// byte the socket takes, so a caller can watch the peer's progress.
asio::awaitable<bool> sendFileToSocket(asio::ip::tcp::socket& socket, std::span<const std::uint8_t> head,
                                       const ReadableFile& file, std::uint64_t offset, std::uint64_t length,
                                       std::uint64_t* taken = nullptr);

} // namespace platform
