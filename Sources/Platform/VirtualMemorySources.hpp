#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// Where the virtual-memory summary reads the system: the kernel's memory and
// swap figures from /proc and /sys, the user's caches and application-support
// folders, and the folder under which the memory application mounts its
// disks. Every root can be replaced, so tests read canned trees.
class VirtualMemorySources {
public:
    struct Roots {
        std::filesystem::path proc = "/proc";
        std::filesystem::path sys = "/sys";
        std::filesystem::path caches;
        std::filesystem::path applicationSupport;
        // Joined with a bundle's name as text: "/Volumes/" + "Pool1".
        std::string mountRoot = "/Volumes/";

        // The real system and the user's folders (Paths::caches(), applicationSupport()).
        static Roots system();
    };

    // What the kernel tells of memory and swap, in bytes.
    struct KernelFigures {
        std::int64_t physicalTotal = 0;
        std::int64_t physicalUsed = 0;
        std::int64_t compressed = 0;
        std::int64_t swapTotal = 0;
        std::int64_t swapUsed = 0;
        bool swapEncrypted = true;
        // 1 normal, 2 warning, 4 critical.
        int pressureLevel = 1;
    };

    struct VolumeCapacity {
        std::int64_t total = 0;
        std::int64_t available = 0;
    };

    explicit VirtualMemorySources(Roots roots = Roots::system());

    const Roots& roots() const { return roots_; }

    // Never fails: each unreadable source falls back on its own (see the .cpp).
    KernelFigures readKernelMemoryAndSwap() const;

    // The capacity of the volume mounted at `path`; no value when `path` is not
    // a mount point (a plain folder there lies on its parent's volume) or the
    // volume cannot be asked.
    static std::optional<VolumeCapacity> mountedVolumeCapacity(const std::filesystem::path& path);

private:
    Roots roots_;
};

} // namespace platform
