#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// One running copy of a program per user: an exclusive advisory lock (flock)
// on a lock file, held for the object's lifetime and released by the system
// when the process ends, however it ends.
class InstanceLock {
public:
    // The lock, or none when another process holds it. The lock file is
    // created private to the user (0600) when missing; its folder must exist.
    // Other failures throw std::filesystem::filesystem_error.
    static std::optional<InstanceLock> tryAcquire(const std::filesystem::path& lockFile);
    // `$XDG_RUNTIME_DIR/<name>` when that folder is set and exists, else the
    // file in the user's cache folder (created when missing).
    static std::filesystem::path defaultLockFile(const std::string& name);

    ~InstanceLock();
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    explicit InstanceLock(int descriptor) : descriptor_(descriptor) {}
    int descriptor_ = -1;
};

} // namespace platform
