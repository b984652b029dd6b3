#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace platform {

// A file open for reading, closed with its owner. What was checked about an
// open file (where it lies, what it is) stays true of what is read from it,
// which a path opened again cannot promise.
//
// The constructor that takes a path and the stream operations throw
// std::filesystem::filesystem_error with the system's error code; `open`
// and `readAt` report failure as a value instead.
class ReadableFile {
public:
    ReadableFile() = default;
    // Takes ownership of an open descriptor.
    explicit ReadableFile(int descriptor) : descriptor_(descriptor) {}
    explicit ReadableFile(const std::filesystem::path& path);
    ~ReadableFile();
    ReadableFile(ReadableFile&& other) noexcept;
    ReadableFile& operator=(ReadableFile&& other) noexcept;
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    // `path` opened for reading; not open when that fails.
    static ReadableFile open(const std::filesystem::path& path);

    bool isOpen() const { return descriptor_ >= 0; }
    int descriptor() const { return descriptor_; }

    // Reads up to `capacity` bytes into `buffer` at the current position; 0 only at end of file.
    std::size_t readSome(void* buffer, std::size_t capacity);
    // Reads until `capacity` bytes or end of file; the number read.
    std::size_t readFully(void* buffer, std::size_t capacity);
    void seek(std::uint64_t offset);
    std::uint64_t size() const;

    // Up to `into.size()` bytes from `offset`, without moving the position:
    // the number read, fewer when the file ends first; nothing on a failure.
    std::optional<std::size_t> readAt(std::uint64_t offset, std::span<std::uint8_t> into) const;

private:
    int descriptor_ = -1;
    // For error messages; empty for an adopted descriptor. Kept as text: a
    // file is moved several times on its way to a response, and the library's
    // path type splits itself anew on every move.
    std::string path_;
};

} // namespace platform
