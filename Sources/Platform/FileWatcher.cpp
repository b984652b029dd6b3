#include "Platform/FileWatcher.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform {

namespace {

// Everything any group may care about; each group filters for itself, so
// groups that watch the same folder share one watch.
constexpr std::uint32_t kWatchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                         IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t kEntryChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF;

bool matters(const FileWatcher::Interest& interest, std::uint32_t mask, std::string_view name) {
    if (mask & kFolderGone) return true;
    if (interest.subfoldersOnly) {
        if (!(mask & IN_ISDIR) || !(mask & kEntryChanges)) return false;
    } else if (!(mask & (kEntryChanges | IN_CLOSE_WRITE))) {
        return false;
    }
    return interest.names.empty() ||
           std::find(interest.names.begin(), interest.names.end(), name) != interest.names.end();
}

} // namespace

FileWatcher::FileWatcher(std::chrono::milliseconds settleTime) : settleTime_(settleTime) {
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) throw std::system_error(errno, std::system_category(), "inotify");
    wakeup_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeup_ < 0) {
        const int error = errno;
        ::close(inotify_);
        throw std::system_error(error, std::system_category(), "eventfd");
    }
    thread_ = std::thread([this] { run(); });
}

FileWatcher::~FileWatcher() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake();
    thread_.join();
    ::close(wakeup_);
    ::close(inotify_);
}

FileWatcher::Group FileWatcher::addGroup(Interest interest, Handler handler) {
    std::lock_guard guard(lock_);
    groups_.push_back(std::make_unique<GroupState>(GroupState{std::move(interest), std::move(handler), {}, {}}));
    return groups_.size() - 1;
}

std::vector<std::pair<std::filesystem::path, std::string>>
FileWatcher::setFolders(Group group, const std::vector<std::filesystem::path>& folders) {
    std::vector<std::pair<std::filesystem::path, std::string>> failures;
    bool began = false;
    std::unique_lock guard(lock_);
    GroupState& state = *groups_.at(group);
    for (auto it = state.folders.begin(); it != state.folders.end();) {
        if (std::find(folders.begin(), folders.end(), it->first) == folders.end()) {
            release(it->second);
            it = state.folders.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& folder : folders) {
        if (state.folders.contains(folder)) continue;
        const int descriptor = ::inotify_add_watch(inotify_, folder.c_str(), kWatchedEvents);
        if (descriptor < 0) {
            failures.emplace_back(folder, std::strerror(errno));
            continue;
        }
        state.folders.emplace(folder, descriptor);
        ++descriptorUses_[descriptor];
        began = true;
    }
    if (began && state.interest.changedWhenWatchBegins) {
        markChanged(state);
        guard.unlock();
        wake();
    }
    return failures;
}

void FileWatcher::notify(Group group) {
    {
        std::lock_guard guard(lock_);
        markChanged(*groups_.at(group));
    }
    wake();
}

void FileWatcher::markChanged(GroupState& group) {
    group.due = std::chrono::steady_clock::now() + settleTime_;
}

void FileWatcher::wake() {
    const std::uint64_t one = 1;
    // A full counter already wakes the thread; nothing is lost.
    [[maybe_unused]] const auto written = ::write(wakeup_, &one, sizeof one);
}

void FileWatcher::release(int descriptor) {
    auto uses = descriptorUses_.find(descriptor);
    if (uses == descriptorUses_.end()) return;
    if (--uses->second == 0) {
        descriptorUses_.erase(uses);
        ::inotify_rm_watch(inotify_, descriptor);
    }
}

void FileWatcher::run() {
    for (;;) {
        int timeout = -1;
        {
            std::lock_guard guard(lock_);
            if (stopping_) return;
            const auto now = std::chrono::steady_clock::now();
            for (const auto& group : groups_) {
                if (!group->due) continue;
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*group->due - now).count();
                const int wait = static_cast<int>(std::max<decltype(left)>(left, 0));
                timeout = timeout < 0 ? wait : std::min(timeout, wait);
            }
        }
        pollfd descriptors[2] = {{inotify_, POLLIN, 0}, {wakeup_, POLLIN, 0}};
        if (::poll(descriptors, 2, timeout) < 0 && errno != EINTR) return;
        if (descriptors[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto drained = ::read(wakeup_, &count, sizeof count);
        }
        if (descriptors[0].revents & POLLIN) readEvents();

        std::vector<Handler> settled;
        {
            std::lock_guard guard(lock_);
            if (stopping_) return;
            const auto now = std::chrono::steady_clock::now();
            for (const auto& group : groups_) {
                if (group->due && *group->due <= now) {
                    group->due.reset();
                    settled.push_back(group->handler);
                }
            }
        }
        for (const auto& handler : settled) handler();
    }
}

void FileWatcher::readEvents() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t length = ::read(inotify_, buffer, sizeof buffer);
        if (length <= 0) return;
        std::lock_guard guard(lock_);
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const std::string_view name = event->len > 0 ? std::string_view(event->name) : std::string_view();
            for (auto& group : groups_) {
                // Events were dropped: every group may have missed a change.
                if (event->mask & IN_Q_OVERFLOW) {
                    markChanged(*group);
                    continue;
                }
                auto folder = std::find_if(group->folders.begin(), group->folders.end(),
                                           [&](const auto& entry) { return entry.second == event->wd; });
                if (folder == group->folders.end()) continue;
                if (matters(group->interest, event->mask, name)) markChanged(*group);
                // The system dropped the watch (its folder is gone).
                if (event->mask & IN_IGNORED) {
                    descriptorUses_.erase(event->wd);
                    group->folders.erase(folder);
                }
            }
        }
    }
}

} // namespace platform
