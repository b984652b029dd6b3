#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

// Watches folders for changes of their direct entries (inotify) on a thread
// of its own. Folders are watched in groups, each with its own handler; a
// burst of changes in a group's folders runs the handler once, when the group
// has been quiet for the settle time, so a file replaced in several steps or
// a command that touches both files of a pair gives one call.
//
// Handlers run on the watcher's thread, one at a time and without any lock
// held; they may call `notify` but must not destroy the watcher.
class FileWatcher {
public:
    // Which changes of a folder's direct entries count for a group.
    struct Interest {
        // Entries with these names only; empty: every entry.
        std::vector<std::string> names;
        // Sub-folders made, removed or renamed only (files are ignored).
        bool subfoldersOnly = false;
        // A folder's watch beginning counts as a change of it: what happened
        // there before was seen by nobody, so a handler that keeps a view of
        // the folders' contents looks once more.
        bool changedWhenWatchBegins = false;
    };
    using Handler = std::function<void()>;
    using Group = std::size_t;

    // Throws std::system_error when the system cannot watch files at all.
    explicit FileWatcher(std::chrono::milliseconds settleTime);
    // Waits for a handler that is running.
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    Group addGroup(Interest interest, Handler handler);

    // Replaces the folders `group` watches. The folder itself going away (or
    // being renamed) always counts as a change, and so does a new folder's
    // watch beginning where the group asks for that. Gives each folder that
    // could not be watched with the reason.
    std::vector<std::pair<std::filesystem::path, std::string>>
    setFolders(Group group, const std::vector<std::filesystem::path>& folders);

    // A change of the group learnt elsewhere: settles with the others.
    void notify(Group group);

private:
    struct GroupState {
        Interest interest;
        Handler handler;
        // Watched folder and its watch descriptor.
        std::map<std::filesystem::path, int> folders;
        std::optional<std::chrono::steady_clock::time_point> due;
    };

    void run();
    void readEvents();
    void markChanged(GroupState& group);
    void wake();
    // Removes a watch once no group uses its descriptor any more.
    void release(int descriptor);

    const std::chrono::milliseconds settleTime_;
    int inotify_ = -1;
    int wakeup_ = -1;

    std::mutex lock_;
    std::vector<std::unique_ptr<GroupState>> groups_;
    // How many group folders share each watch descriptor (one per inode).
    std::map<int, std::size_t> descriptorUses_;
    bool stopping_ = false;

    std::thread thread_;
};

} // namespace platform
