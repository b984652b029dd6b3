/*
 * Wraps a POSIX descriptor so that one object at a time owns and closes it; a moved-from object
 * holds -1, which the destructor skips. readSome, readFully and seek work on the descriptor's
 * shared file position, while readAt takes its own offset and leaves that position alone. Reads
 * interrupted by a signal are retried in both.
 */
#include "Platform/ReadableFile.hpp"

#include "Platform/SystemError.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace platform {

ReadableFile::ReadableFile(const std::filesystem::path& path)
    : descriptor_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), path_(path.native()) {
    // A throwing constructor skips the destructor, but no descriptor is open at this point, so
    // nothing leaks.
    if (descriptor_ < 0) {
        throwFileError("cannot open", path, errno);
    }
}

ReadableFile ReadableFile::open(const std::filesystem::path& path) {
    // A failed open stores -1, which isOpen reports; the path is added for later error messages.
    ReadableFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    file.path_ = path.native();
    return file;
}

ReadableFile::~ReadableFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

ReadableFile::ReadableFile(ReadableFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_)) {}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

std::size_t ReadableFile::readSome(void* buffer, std::size_t capacity) {
    while (true) {
        const ssize_t got = ::read(descriptor_, buffer, capacity);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        // EINTR means a signal came before any data, so the same read is simply repeated.
        if (errno != EINTR) {
            throwFileError("cannot read", path_, errno);
        }
    }
}

std::size_t ReadableFile::readFully(void* buffer, std::size_t capacity) {
    auto* bytes = static_cast<char*>(buffer);
    std::size_t total = 0;
    // One read may return less than asked, so 10 bytes can arrive as 6 and then 4; only a 0 ends
    // the loop early.
    while (total < capacity) {
        const std::size_t got = readSome(bytes + total, capacity - total);
        if (got == 0) {
            break;
        }
        total += got;
    }
    return total;
}

void ReadableFile::seek(std::uint64_t offset) {
    if (::lseek(descriptor_, static_cast<off_t>(offset), SEEK_SET) < 0) {
        throwFileError("cannot seek", path_, errno);
    }
}

std::uint64_t ReadableFile::size() const {
    struct stat info {};
    if (::fstat(descriptor_, &info) != 0) {
        throwFileError("cannot read attributes", path_, errno);
    }
    return static_cast<std::uint64_t>(info.st_size);
}

std::optional<std::size_t> ReadableFile::readAt(std::uint64_t offset, std::span<std::uint8_t> into) const {
    // pread positions and reads in one call.
    std::size_t filled = 0;
    while (filled < into.size()) {
        const ssize_t got =
            ::pread(descriptor_, into.data() + filled, into.size() - filled, static_cast<off_t>(offset + filled));
        if (got < 0) {
            if (errno == EINTR) continue;
            // Bytes filled by earlier passes are given up too: a failure is never reported as a
            // short read.
            return std::nullopt;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

} // namespace platform
