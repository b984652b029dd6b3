#pragma once

#include "Platform/Bytes.hpp"
#include "Platform/FileServing.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace zentoquarn {

// The small files a worker thread served lately, in memory, each with the
// stamp of the file its bytes were read from. Asking again for such a file
// costs one lstat(2) of its path where a fresh look costs an open, a stat, a
// read and a close; the open and close also take the lock of the process's
// descriptor table, which every worker shares.
//
// A file is only kept when the look reached it without a symbolic link, and
// is only answered from memory while its path names the very same file in
// the very same state (device, inode, size, modification and change times to
// the nanosecond). A folder reached without a link is kept too, bytes-less,
// while its path names the same folder: asking for a site's "/" then costs
// two lstat(2)s, the folder's and its index file's. Bytes are kept only once the change time lies
// `settledAge` in the past: a file written twice within one tick of the file
// system's clock keeps its stamp, so one that changed just now is read
// afresh every time instead.
class QuarnStaticFileCache {
public:
    static constexpr std::size_t maxFileBytes = 131'072;
    static constexpr std::size_t maxTotalBytes = 4 * 1'048'576;
    static constexpr std::size_t maxFiles = 4'096;
    static constexpr std::chrono::seconds settledAge{2};

    using Clock = std::function<std::chrono::system_clock::time_point()>;
    explicit QuarnStaticFileCache(Clock clock = std::chrono::system_clock::now) : clock_(std::move(clock)) {}

    // What `platform::resolveExistingPath(path)` gives, and for a small
    // settled file reached without links its bytes as well (`readable` is
    // then not open: the bytes are the file).
    struct Found {
        platform::ResolvedPath resolved;
        std::shared_ptr<const platform::Bytes> content;
    };
    std::optional<Found> resolve(const std::string& path);

    // The calling thread's own cache: workers never wait on each other.
    static QuarnStaticFileCache& forThisThread();

    std::size_t heldBytes() const { return heldBytes_; }

private:
    struct Entry {
        platform::FileStamp stamp;
        platform::FileAttributes attributes;
        std::shared_ptr<const platform::Bytes> content;
        std::list<std::string>::iterator recency;
    };

    void keep(const std::string& path, const platform::ResolvedPath& resolved,
              std::shared_ptr<const platform::Bytes> content);
    void forget(std::unordered_map<std::string, Entry>::iterator entry);

    bool isSettled(const platform::FileStamp& stamp) const;
    static bool isUnchanged(const platform::FileStamp& kept, const platform::FileStamp& now);

    Clock clock_;
    std::unordered_map<std::string, Entry> entries_;
    // Most recently used first.
    std::list<std::string> recency_;
    std::size_t heldBytes_ = 0;
};

} // namespace zentoquarn
