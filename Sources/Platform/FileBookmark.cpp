#include "Platform/FileBookmark.hpp"

#include "Platform/FilePath.hpp"
#include "Platform/SystemError.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <sys/stat.h>
#include <system_error>

namespace platform {

namespace {

constexpr std::string_view kMagic = "ZBM1";
constexpr std::size_t kHeaderSize = 4 + 8 + 8 + 4;

void appendInteger(Bytes& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

std::uint64_t readInteger(const Bytes& in, std::size_t offset, int width) {
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
        value |= static_cast<std::uint64_t>(in[offset + static_cast<std::size_t>(i)]) << (8 * i);
    }
    return value;
}

} // namespace

Bytes FileBookmark::make(const std::filesystem::path& location) {
    auto path = standardizedPath(location.string());
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        throwFileError("cannot make a bookmark", path, errno);
    }
    Bytes blob(kMagic.begin(), kMagic.end());
    appendInteger(blob, static_cast<std::uint64_t>(info.st_dev), 8);
    appendInteger(blob, static_cast<std::uint64_t>(info.st_ino), 8);
    appendInteger(blob, path.size(), 4);
    blob.insert(blob.end(), path.begin(), path.end());
    return blob;
}

std::optional<FileBookmark> FileBookmark::resolve(const Bytes& blob) {
    if (blob.size() < kHeaderSize || !std::equal(kMagic.begin(), kMagic.end(), blob.begin())) {
        return std::nullopt;
    }
    auto device = readInteger(blob, 4, 8);
    auto inode = readInteger(blob, 12, 8);
    auto length = readInteger(blob, 20, 4);
    if (length != blob.size() - kHeaderSize) {
        return std::nullopt;
    }
    std::string path(blob.begin() + kHeaderSize, blob.end());
    if ((!isCleanAbsolutePath(path) && path != "/") || path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    bool sameItem = static_cast<std::uint64_t>(info.st_dev) == device && static_cast<std::uint64_t>(info.st_ino) == inode;
    return FileBookmark{std::move(path), !sameItem};
}

} // namespace platform
