#pragma once

#include "Platform/Bytes.hpp"

#include <filesystem>
#include <optional>

namespace platform {

// What Linux offers in place of a security-scoped bookmark: a small blob that
// names an item by its standardized absolute path and remembers which file it
// was (device and inode) when the blob was made.
//
// Layout, integers little-endian: "ZBM1", device (8 bytes), inode (8 bytes),
// path length (4 bytes), the path's bytes; nothing after them.
struct FileBookmark {
    std::filesystem::path path;
    bool isStale = false; // the path now names another file than the one saved

    // The blob for an existing item; throws std::filesystem::filesystem_error
    // carrying the error of stat when there is none.
    static Bytes make(const std::filesystem::path& location);

    // The item a blob names; absent when the blob is not one of ours (another
    // version, cut short, trailing bytes) or nothing exists at its path.
    static std::optional<FileBookmark> resolve(const Bytes& blob);
};

} // namespace platform
