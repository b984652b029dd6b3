#pragma once

#include <filesystem>
#include <string_view>

namespace platform {

// An exclusive advisory lock on a folder (flock), held for the object's
// lifetime. It orders work on the folder's files between threads and between
// processes alike, since every lock opens its file afresh. The folder must
// exist; a failure to open or lock throws std::filesystem::filesystem_error.
class FolderLock {
public:
    // Locks the folder itself.
    explicit FolderLock(const std::filesystem::path& folder);
    // Locks the folder through a lock file inside it, created private to the
    // user (0600) when missing. Other programs that share the folder's files
    // agree on the lock by that file's name.
    FolderLock(const std::filesystem::path& folder, std::string_view lockFileName);
    ~FolderLock();

    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int descriptor_ = -1;
};

} // namespace platform
