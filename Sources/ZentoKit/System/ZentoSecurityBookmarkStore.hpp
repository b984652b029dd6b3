#pragma once

#include "Platform/UserDefaults.hpp"

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zentokit {

// Remembers locations the user picked, across launches: one dictionary from
// standardized path to bookmark blob (`platform::FileBookmark`) under the
// host's key in its user defaults, each blob stored as byte data.
//
// A value of another shape under the key reads as no bookmarks, and a change
// never replaces it: `saveBookmark` throws platform::UserDefaultsError and
// `removeBookmark` leaves it as it is, so data the store cannot read is never
// lost.
class ZentoSecurityBookmarkStore {
public:
    ZentoSecurityBookmarkStore(std::string storageKey, platform::UserDefaults defaults);

    // Stores a bookmark for an existing item under its standardized path,
    // replacing an older one of the same path. Throws
    // std::filesystem::filesystem_error when the item cannot be reached
    // (nothing is stored) and platform::UserDefaultsError when the defaults
    // cannot be written.
    void saveBookmark(const std::filesystem::path& location);

    // The locations of every bookmark that still resolves, sorted by path
    // (byte order). A bookmark that does not resolve is skipped and stays
    // stored; one whose path now names another file is still returned.
    std::vector<std::filesystem::path> resolveAllBookmarks() const;

    // Forgets the bookmark stored under exactly this path (not standardized).
    void removeBookmark(const std::string& path);

    // Runs `body` for work on `location`. Linux grants no scoped access, so
    // starting it reports "not started" and there is nothing to stop: the body
    // always runs, and its result or its exception reaches the caller.
    template <typename Body> auto withScopedAccess([[maybe_unused]] const std::filesystem::path& location, Body&& body) const {
        return std::forward<Body>(body)();
    }

private:
    std::string storageKey_;
    platform::UserDefaults defaults_;
    mutable std::mutex mutex_; // serialises each read-modify-write of the stored value
};

} // namespace zentokit
