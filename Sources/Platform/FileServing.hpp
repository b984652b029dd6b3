#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

// A file descriptor that is closed with its owner.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int descriptor) : descriptor_(descriptor) {}
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool isOpen() const { return descriptor_ >= 0; }
    int descriptor() const { return descriptor_; }

private:
    int descriptor_ = -1;
};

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
// The link-free open is an open for reading, so a regular file found that
// way comes already open (`readable`), which spares the server opening it
// again to send it.
struct ResolvedPath {
    std::string path;
    FileAttributes attributes;
    bool linkFree = false;
    FileHandle readable;
};
std::optional<ResolvedPath> resolveExistingPath(const std::string& path);

// `file` opened for reading; not open when that fails.
FileHandle openForReading(const std::filesystem::path& file);

// Up to `length` bytes of `file` from `offset` (fewer when the file ends
// first); nothing when the file cannot be opened or read.
std::optional<std::vector<std::uint8_t>> readFileRange(const std::filesystem::path& file, std::uint64_t offset,
                                                       std::size_t length);
// The same into `into` from a file already open for reading: the number of
// bytes read, fewer than asked for when the file ends first.
std::optional<std::size_t> readFileInto(const FileHandle& file, std::uint64_t offset, std::span<std::uint8_t> into);

// Sends `length` bytes of `file` from `offset` to a connected TCP socket with
// sendfile(2), so the bytes never pass through this process. Waits on
// `executor` while the socket is full. False when the file cannot be opened,
// ends early, or the socket fails; the peer then sees a cut-short response.
asio::awaitable<bool> sendFileToSocket(int socketDescriptor, const std::filesystem::path& file, std::uint64_t offset,
                                       std::uint64_t length, asio::any_io_executor executor);

} // namespace platform
