#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// The desktop's file manager.
struct FileManager {
    // Shows `file` selected in a file-manager window when there is a file and a
    // file manager owns "org.freedesktop.FileManager1" on the session bus;
    // otherwise opens `folder` with the desktop's opener. Returns at once: the
    // bus call and the opener run on a thread of their own, and their failures
    // are dropped (there is nothing for the caller to do about them).
    static void reveal(std::optional<std::filesystem::path> file, std::filesystem::path folder);

    // The bus part of `reveal`, blocking: true when a file manager took the call.
    static bool showItemOnSessionBus(const std::filesystem::path& file);
};

} // namespace platform
