#include "ZentoQuarnCore/Engine/QuarnStaticFileCache.hpp"

#include <utility>

namespace zentoquarn {

QuarnStaticFileCache& QuarnStaticFileCache::forThisThread() {
    thread_local QuarnStaticFileCache cache;
    return cache;
}

// Whether a file in this state holds still long enough for its stamp to
// speak for its bytes.
bool QuarnStaticFileCache::isSettled(const platform::FileStamp& stamp) const {
    const auto now = clock_().time_since_epoch();
    const auto changed =
        std::chrono::seconds(stamp.changedSeconds) + std::chrono::nanoseconds(stamp.changedNanoseconds);
    const auto modified =
        std::chrono::seconds(stamp.modifiedSeconds) + std::chrono::nanoseconds(stamp.modifiedNanoseconds);
    return changed + settledAge <= now && modified <= now;
}

// A folder is only ever asked whether it is one, and its times and size
// change with every file made in it: the same folder is enough.
bool QuarnStaticFileCache::isUnchanged(const platform::FileStamp& kept, const platform::FileStamp& now) {
    if (kept.isDirectory) {
        return now.isDirectory && now.device == kept.device && now.inode == kept.inode;
    }
    return now == kept;
}

std::optional<QuarnStaticFileCache::Found> QuarnStaticFileCache::resolve(const std::string& path) {
    auto entry = entries_.find(path);
    if (entry != entries_.end()) {
        const std::optional<platform::FileStamp> now = platform::linkStamp(path);
        if (now && isUnchanged(entry->second.stamp, *now)) {
            recency_.splice(recency_.begin(), recency_, entry->second.recency);
            platform::ResolvedPath resolved{path, entry->second.attributes, true, {}, *now};
            return Found{std::move(resolved), entry->second.content};
        }
        forget(entry);
    }

    std::optional<platform::ResolvedPath> resolved = platform::resolveExistingPath(path);
    if (!resolved) return std::nullopt;
    const platform::FileStamp& stamp = resolved->stamp;
    if (resolved->linkFree && stamp.isDirectory) {
        keep(path, *resolved, nullptr);
        return Found{std::move(*resolved), nullptr};
    }
    if (!resolved->linkFree || !resolved->readable.isOpen() || !stamp.isRegularFile ||
        stamp.size > maxFileBytes || !isSettled(stamp)) {
        return Found{std::move(*resolved), nullptr};
    }
    auto content = std::make_shared<platform::Bytes>(static_cast<std::size_t>(stamp.size));
    const std::optional<std::size_t> got = resolved->readable.readAt(0, *content);
    // A file that shrank or grew while it was read is served from the open
    // file, as a fresh look would be, and kept another time.
    if (!got || *got != content->size()) return Found{std::move(*resolved), nullptr};
    keep(path, *resolved, content);
    resolved->readable = {};
    return Found{std::move(*resolved), std::move(content)};
}

void QuarnStaticFileCache::keep(const std::string& path, const platform::ResolvedPath& resolved,
                                std::shared_ptr<const platform::Bytes> content) {
    const std::size_t bytes = content ? content->size() : 0;
    while (!recency_.empty() && (heldBytes_ + bytes > maxTotalBytes || entries_.size() >= maxFiles)) {
        forget(entries_.find(recency_.back()));
    }
    recency_.push_front(path);
    entries_.emplace(path, Entry{resolved.stamp, resolved.attributes, std::move(content), recency_.begin()});
    heldBytes_ += bytes;
}

void QuarnStaticFileCache::forget(std::unordered_map<std::string, Entry>::iterator entry) {
    if (entry->second.content) heldBytes_ -= entry->second.content->size();
    recency_.erase(entry->second.recency);
    entries_.erase(entry);
}

} // namespace zentoquarn
