#pragma once

#include <filesystem>

namespace platform {

// An exclusive advisory lock on a folder (flock), held for the object's
// lifetime. It orders work on the folder's files between threads and between
// processes alike, since every lock opens the folder afresh. The folder must
// exist; a failure to open or lock it throws std::filesystem::filesystem_error.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int descriptor_ = -1;
};

} // namespace platform
