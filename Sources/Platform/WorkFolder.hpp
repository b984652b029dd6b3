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

// The same for one private file (0600) that a process works with: created
// afresh, held locked for as long as the process works with it, removed when
// the object goes. Programs the process runs may write it through its path,
// as long as they open the file rather than replace it; nothing they write
// needs to be removed first, `truncate` empties the file in place.
class WorkFile {
public:
    // Creates the file (never over an existing one or a link) and locks it.
    // Throws std::filesystem::filesystem_error when it cannot.
    explicit WorkFile(std::filesystem::path path);
    ~WorkFile();
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Empties the file; a removal would let a new, unlocked file take its place.
    void truncate();

    // Removes `path` when it is a regular file (not a link) of this user that
    // no process holds: the work file of a process that died. Anything else
    // is left alone. Never throws; whether it removed.
    static bool removeIfAbandoned(const std::filesystem::path& path);

private:
    std::filesystem::path path_;
    int descriptor_ = -1;
};

} // namespace platform
