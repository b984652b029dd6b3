#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

// Answers whether a path names a folder, as std::filesystem::is_directory
// does, but looks at the disk only when something along the path may have
// changed since the last look. Each folder on the way is watched (inotify)
// for its next step being made, removed, renamed or changed in its
// permissions, and the mount table for any change; a request for a path
// whose answer still holds costs a lookup in memory.
//
// A change is learnt on the watcher's own thread, a moment after it was made.
// A path that is not clean and absolute, that passes through a symbolic link
// or whose folders cannot be watched is looked at every time, as is every
// path when the system cannot watch files at all.
class FolderPresence {
public:
    FolderPresence() = default;
    // Waits for the watcher's thread, if one was started.
    ~FolderPresence();
    FolderPresence(const FolderPresence&) = delete;
    FolderPresence& operator=(const FolderPresence&) = delete;

    bool isFolder(const std::string& path);

private:
    // A folder watched for one of its entries, by name.
    using Watch = std::pair<int, std::string>;
    struct Answer {
        bool isFolder = false;
        // Nothing along the path changed since `isFolder` was found.
        bool holds = false;
        // The path cannot be watched whole: it is looked at on every request.
        bool lookEveryTime = false;
        std::vector<Watch> watches;
    };

    // Sets up the watch descriptors and the thread on first use.
    bool startWatching();
    // Looks at the path with every folder on its way watched first, so that
    // any change after the look is reported. Under `armingLock_`.
    Answer lookWithWatches(const std::string& path);
    // Drops one use of a watch descriptor. Under `armingLock_`.
    void release(int descriptor);
    void run();
    void readEvents();
    void forgetEverything();

    std::once_flag started_;
    // Cleared, under `armingLock_`, if the watcher's thread had to stop.
    std::atomic<bool> watching_ = false;
    int inotify_ = -1;
    int wakeup_ = -1;
    int mounts_ = -1;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;

    // Held while paths are looked at and watched, and while events are
    // handled, so that an event is handled only once the watches it may
    // concern are on record. Taken before `lookupLock_`.
    std::mutex armingLock_;
    std::unordered_map<int, std::size_t> watchUses_;

    // Guards `answers_`; held only for lookups in memory.
    std::mutex lookupLock_;
    std::unordered_map<std::string, Answer> answers_;
};

} // namespace platform
