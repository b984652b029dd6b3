#pragma once

#include <filesystem>

namespace platform {

// A private folder (0700) that a process works in, holding it locked (flock)
// for as long as it does, and removed with its content when the object goes.
// The lock is what tells another process whether the folder's creator is
// still at work: a creator that died, killed or not, released it, so what it
// left there (private keys, say) can be removed by the next run at once.
class WorkFolder {
public:
    // Creates the folder, with missing parents, and locks it. Throws
    // std::filesystem::filesystem_error when it cannot (also when it exists).
    explicit WorkFolder(std::filesystem::path path);
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Removes `path` with its content when it is a folder (not a link) of
    // this user that no process holds: the work folder of a process that
    // died. Anything else is left alone. Never throws; whether it removed.
    static bool removeIfAbandoned(const std::filesystem::path& path);

private:
    std::filesystem::path path_;
    int descriptor_ = -1;
};

} // namespace platform
