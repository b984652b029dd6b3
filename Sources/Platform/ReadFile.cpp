#include "Platform/ReadFile.hpp"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

} // namespace

ReadableFile::ReadableFile(const std::filesystem::path& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        fail("cannot open", path, errno);
    }
}

ReadableFile::~ReadableFile() { ::close(fd_); }

std::size_t ReadableFile::readSome(void* buffer, std::size_t capacity) {
    while (true) {
        ssize_t got = ::read(fd_, buffer, capacity);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            fail("cannot read", path_, errno);
        }
    }
}

std::size_t ReadableFile::readFully(void* buffer, std::size_t capacity) {
    auto* bytes = static_cast<char*>(buffer);
    std::size_t total = 0;
    while (total < capacity) {
        std::size_t got = readSome(bytes + total, capacity - total);
        if (got == 0) {
            break;
        }
        total += got;
    }
    return total;
}

void ReadableFile::seek(std::uint64_t offset) {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
        fail("cannot seek", path_, errno);
    }
}

std::uint64_t ReadableFile::size() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        fail("cannot read attributes", path_, errno);
    }
    return static_cast<std::uint64_t>(info.st_size);
}

std::string readWholeFile(const std::filesystem::path& path) {
    ReadableFile file(path);
    std::string content;
    std::array<char, 65536> buffer;
    while (std::size_t got = file.readSome(buffer.data(), buffer.size())) {
        content.append(buffer.data(), got);
    }
    return content;
}

} // namespace platform
