#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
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

    // Locks the folder itself, waiting no longer than `limit` for another
    // holder (a process stopped or hung while it holds the lock must not stop
    // ours): none when the limit passed. Failures to open or lock throw as
    // the constructor does.
    static std::optional<FolderLock> lockWithin(const std::filesystem::path& folder,
                                                std::chrono::milliseconds limit);

    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    FolderLock() = default;

    int descriptor_ = -1;
};

} // namespace platform
