#include "Platform/FolderPresence.hpp"

#include "Platform/FilePath.hpp"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// What can change whether the next step below a folder is a folder one can
// reach: the entry made, removed, renamed or changed in its permissions, and
// the folder itself going away.
constexpr std::uint32_t kPresenceEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                         IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

bool isDirectoryNow(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}

} // namespace

FolderPresence::~FolderPresence() {
    if (thread_.joinable()) {
        stopping_ = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeup_, &one, sizeof one);
        thread_.join();
    }
    for (const int descriptor : {inotify_, wakeup_, mounts_}) {
        if (descriptor >= 0) ::close(descriptor);
    }
}

bool FolderPresence::isFolder(const std::string& path) {
    {
        std::lock_guard lookup(lookupLock_);
        if (const auto found = answers_.find(path); found != answers_.end()) {
            if (found->second.holds) return found->second.isFolder;
            if (found->second.lookEveryTime) return isDirectoryNow(path);
        }
    }
    std::call_once(started_, [this] { watching_ = startWatching(); });
    if (!watching_ || !isCleanAbsolutePath(path)) return isDirectoryNow(path);

    std::lock_guard arming(armingLock_);
    if (!watching_) return isDirectoryNow(path);
    {
        // Another request may have looked while this one waited.
        std::lock_guard lookup(lookupLock_);
        if (const auto found = answers_.find(path); found != answers_.end() && found->second.holds) {
            return found->second.isFolder;
        }
    }
    Answer answer = lookWithWatches(path);
    const bool isFolder = answer.isFolder;
    if (answer.lookEveryTime) {
        for (const auto& watch : answer.watches) release(watch.first);
        answer.watches.clear();
    }
    std::vector<Watch> replaced;
    {
        std::lock_guard lookup(lookupLock_);
        Answer& stored = answers_[path];
        replaced = std::move(stored.watches);
        stored = std::move(answer);
    }
    // Released after the new watches were added, so that a folder both use
    // is never unwatched in between.
    for (const auto& watch : replaced) release(watch.first);
    return isFolder;
}

bool FolderPresence::startWatching() {
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    wakeup_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Readable as a whole at any time; poll reports every change of the table.
    mounts_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (inotify_ < 0 || wakeup_ < 0 || mounts_ < 0) return false;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

FolderPresence::Answer FolderPresence::lookWithWatches(const std::string& path) {
    Answer answer;
    answer.holds = true;
    // The path cannot be watched whole: the answer is the system's, now and
    // on every later request.
    const auto lookedAtEveryTime = [&](bool isFolder) {
        answer.isFolder = isFolder;
        answer.holds = false;
        answer.lookEveryTime = true;
        return std::move(answer);
    };
    std::string folder = "/";
    for (std::size_t start = 1;;) {
        const std::size_t slash = path.find('/', start);
        const int descriptor = ::inotify_add_watch(inotify_, folder.c_str(), kPresenceEvents);
        if (descriptor < 0) return lookedAtEveryTime(isDirectoryNow(path));
        ++watchUses_[descriptor];
        answer.watches.emplace_back(descriptor, path.substr(start, slash - start));

        const std::string step = path.substr(0, slash);
        struct stat status {};
        if (::lstat(step.c_str(), &status) != 0) {
            // Missing, or below a folder that may not be searched: either
            // lasts until the watched folders change.
            if (errno != ENOENT && errno != EACCES) return lookedAtEveryTime(false);
            answer.isFolder = false;
            return answer;
        }
        // Where a link leads is not watched.
        if (S_ISLNK(status.st_mode)) return lookedAtEveryTime(isDirectoryNow(path));
        if (!S_ISDIR(status.st_mode) || slash == std::string::npos) {
            answer.isFolder = S_ISDIR(status.st_mode);
            return answer;
        }
        folder = step;
        start = slash + 1;
    }
}

void FolderPresence::release(int descriptor) {
    const auto uses = watchUses_.find(descriptor);
    if (uses == watchUses_.end()) return;
    if (--uses->second == 0) {
        watchUses_.erase(uses);
        ::inotify_rm_watch(inotify_, descriptor);
    }
}

void FolderPresence::run() {
    while (!stopping_) {
        pollfd descriptors[3] = {{inotify_, POLLIN, 0}, {wakeup_, POLLIN, 0}, {mounts_, POLLPRI, 0}};
        if (::poll(descriptors, 3, -1) < 0) {
            if (errno == EINTR) continue;
            // Nothing can be learnt any more: every path is looked at again.
            std::lock_guard arming(armingLock_);
            watching_ = false;
            forgetEverything();
            return;
        }
        if (descriptors[0].revents & POLLIN) readEvents();
        if (descriptors[2].revents & (POLLPRI | POLLERR)) forgetEverything();
    }
}

void FolderPresence::readEvents() {
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t length = ::read(inotify_, buffer, sizeof buffer);
        if (length <= 0) return;
        std::lock_guard arming(armingLock_);
        std::lock_guard lookup(lookupLock_);
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were dropped: any answer may be out of date.
                for (auto& entry : answers_) entry.second.holds = false;
                continue;
            }
            // Without a name the event is about the watched folder itself.
            const std::string_view name = event->len > 0 ? std::string_view(event->name) : std::string_view();
            const bool dropped = event->mask & IN_IGNORED;
            for (auto& [path, answer] : answers_) {
                for (const auto& [descriptor, next] : answer.watches) {
                    if (descriptor == event->wd && (name.empty() || name == next)) answer.holds = false;
                }
                // The system ended the watch: its number may be given out
                // again and must not be released later.
                if (dropped) {
                    std::erase_if(answer.watches, [&](const Watch& watch) { return watch.first == event->wd; });
                }
            }
            if (dropped) watchUses_.erase(event->wd);
        }
    }
}

void FolderPresence::forgetEverything() {
    std::lock_guard lookup(lookupLock_);
    for (auto& entry : answers_) entry.second.holds = false;
}

} // namespace platform
