#include "ZentoKit/System/ZentoSecurityBookmarkStore.hpp"

#include "Platform/FileBookmark.hpp"
#include "Platform/FilePath.hpp"

#include <algorithm>
#include <map>

namespace zentokit {

namespace {

using StoredBookmarks = std::map<std::string, platform::Bytes>;

// The stored dictionary when every value is byte data; absent for any other shape.
std::optional<StoredBookmarks> decodeBookmarks(const nlohmann::json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    StoredBookmarks bookmarks;
    for (const auto& [path, data] : value.items()) {
        auto bytes = platform::UserDefaults::decodeData(data);
        if (!bytes) {
            return std::nullopt;
        }
        bookmarks.emplace(path, std::move(*bytes));
    }
    return bookmarks;
}

} // namespace

ZentoSecurityBookmarkStore::ZentoSecurityBookmarkStore(std::string storageKey, platform::UserDefaults defaults)
    : storageKey_(std::move(storageKey)), defaults_(std::move(defaults)) {}

void ZentoSecurityBookmarkStore::saveBookmark(const std::filesystem::path& location) {
    auto path = platform::standardizedPath(location.string());
    auto blob = platform::FileBookmark::make(path);
    std::lock_guard lock(mutex_);
    defaults_.update(storageKey_, [&](std::optional<nlohmann::json>& stored) {
        if (!stored) {
            stored = nlohmann::json::object();
        } else if (!decodeBookmarks(*stored)) {
            throw platform::UserDefaultsError("the value under \"" + storageKey_ +
                                              "\" is not a bookmark dictionary; it is left as it is");
        }
        (*stored)[path] = platform::UserDefaults::encodeData(blob);
        return true;
    });
}

std::vector<std::filesystem::path> ZentoSecurityBookmarkStore::resolveAllBookmarks() const {
    StoredBookmarks bookmarks;
    {
        std::lock_guard lock(mutex_);
        if (auto stored = defaults_.value(storageKey_)) {
            bookmarks = decodeBookmarks(*stored).value_or(StoredBookmarks{});
        }
    }
    std::vector<std::string> resolved;
    for (const auto& [path, blob] : bookmarks) {
        // A stale bookmark (another file now at the path) still counts, as it is.
        if (auto bookmark = platform::FileBookmark::resolve(blob)) {
            resolved.push_back(bookmark->path.string());
        }
    }
    std::stable_sort(resolved.begin(), resolved.end());
    return {resolved.begin(), resolved.end()};
}

void ZentoSecurityBookmarkStore::removeBookmark(const std::string& path) {
    std::lock_guard lock(mutex_);
    defaults_.update(storageKey_, [&](std::optional<nlohmann::json>& stored) {
        if (!stored) {
            stored = nlohmann::json::object();
        } else if (!decodeBookmarks(*stored)) {
            return false;
        }
        stored->erase(path);
        return true;
    });
}

} // namespace zentokit
