#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {

// The whole content of a file. Throws std::filesystem::filesystem_error (with
// the system's error code) when the file cannot be opened or read.
std::string readWholeFile(const std::filesystem::path& path);

// A file open for reading, closed when the object goes away. Every failure
// throws std::filesystem::filesystem_error with the system's error code.
class ReadableFile {
public:
    explicit ReadableFile(const std::filesystem::path& path);
    ~ReadableFile();
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    // Reads up to `capacity` bytes into `buffer`; 0 only at end of file.
    std::size_t readSome(void* buffer, std::size_t capacity);
    // Reads until `capacity` bytes or end of file; the number read.
    std::size_t readFully(void* buffer, std::size_t capacity);
    void seek(std::uint64_t offset);
    std::uint64_t size() const;

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

} // namespace platform
