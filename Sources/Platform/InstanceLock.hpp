#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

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
    // Other failures to open or lock throw std::filesystem::filesystem_error.
    // `program` names the holder in the file (one word, such as
    // "zentoquarn-host"). The lock holds even when that text cannot be
    // written (a full disk): the file is then left empty, and
    // `holderNotWritten` says why.
    static std::optional<InstanceLock> tryAcquire(const std::filesystem::path& lockFile,
                                                  std::string_view program = {});
    // What the holder of the lock file wrote; empty fields when it cannot be read.
    static Holder holder(const std::filesystem::path& lockFile);
    // The process that holds the lock at this moment, as the system's table
    // of locks names it, with the program it wrote; absent when nobody holds
    // it or there is no lock file. Looking takes no lock and writes nothing,
    // so a program starting at the same moment is never turned away.
    static std::optional<Holder> runningHolder(const std::filesystem::path& lockFile);

    // Why the process id and program could not be written into the lock
    // file; absent when they were.
    const std::optional<std::error_code>& holderNotWritten() const { return holderNotWritten_; }

    ~InstanceLock();
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    InstanceLock(int descriptor, std::optional<std::error_code> holderNotWritten)
        : descriptor_(descriptor), holderNotWritten_(holderNotWritten) {}
    int descriptor_ = -1;
    std::optional<std::error_code> holderNotWritten_;
};

} // namespace platform
