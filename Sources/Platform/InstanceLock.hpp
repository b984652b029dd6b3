#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// One running copy of a program per user: an exclusive advisory lock (flock)
// on a lock file, held for the object's lifetime and released by the system
// when the process ends, however it ends. The holder writes its process id
// and program name into the file, so that a second start can say who runs.
class InstanceLock {
public:
    // Who holds a lock, as it wrote itself into the lock file.
    struct Holder {
        // Absent while the holder has not written it yet.
        std::optional<long> processId;
        std::string program;
    };

    // The lock, or none when another process holds it. The lock file is
    // created private to the user (0600) when missing; its folder must exist.
    // Other failures throw std::filesystem::filesystem_error. `program`
    // names the holder in the file (one word, such as "zentoquarn-host").
    static std::optional<InstanceLock> tryAcquire(const std::filesystem::path& lockFile,
                                                  std::string_view program = {});
    // What the holder of the lock file wrote; empty fields when it cannot be read.
    static Holder holder(const std::filesystem::path& lockFile);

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
