#include "Support/TestSupport.hpp"

#include "ZentoQuarnCore/Engine/QuarnStaticFileCache.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using zentoquarn::QuarnStaticFileCache;
using zentotest::writeFile;

namespace {

std::string text(const QuarnStaticFileCache::Found& found) {
    return found.content ? std::string(found.content->begin(), found.content->end()) : std::string();
}

// A cache whose clock runs an hour ahead, so every file written here has
// settled; one on the real clock sees them all as just written.
QuarnStaticFileCache settledCache() {
    return QuarnStaticFileCache([] { return std::chrono::system_clock::now() + std::chrono::hours(1); });
}

class StaticFileCache : public ::testing::Test {
protected:
    zentotest::TempDir temp;
    fs::path file = temp / "app.js";
    std::string path = file.string();
};

TEST_F(StaticFileCache, ASecondLookAnswersFromMemoryUntilTheFileChangesInAnyWay) {
    QuarnStaticFileCache cache = settledCache();
    writeFile(file, "one");
    auto first = cache.resolve(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(text(*first), "one");
    EXPECT_TRUE(first->resolved.linkFree);
    EXPECT_EQ(first->resolved.path, path);
    EXPECT_FALSE(first->resolved.readable.isOpen());

    auto again = cache.resolve(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->content, first->content); // the very same bytes, not read again
    EXPECT_EQ(again->resolved.attributes.size, 3u);

    // Rewritten in place with as many bytes and the old modification time
    // put back: the change time still tells.
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    writeFile(file, "two");
    const utimbuf times{before.st_atime, before.st_mtime};
    ::utime(file.c_str(), &times);
    EXPECT_EQ(text(*cache.resolve(path)), "two");

    // Replaced by another file under the same name.
    writeFile(temp / "next.js", "three!");
    fs::rename(temp / "next.js", file);
    auto replaced = cache.resolve(path);
    EXPECT_EQ(text(*replaced), "three!");
    EXPECT_EQ(replaced->resolved.attributes.size, 6u);

    // Replaced by a link to a file elsewhere: the caller gets the link's
    // target to judge, and no bytes.
    writeFile(temp / "secret.txt", "secret");
    fs::remove(file);
    fs::create_symlink(temp / "secret.txt", file);
    auto linked = cache.resolve(path);
    ASSERT_TRUE(linked);
    EXPECT_FALSE(linked->resolved.linkFree);
    EXPECT_EQ(linked->resolved.path, fs::canonical(temp / "secret.txt").string());
    EXPECT_EQ(linked->content, nullptr);

    fs::remove(file);
    EXPECT_FALSE(cache.resolve(path));
    EXPECT_EQ(cache.heldBytes(), 0u);
}

TEST_F(StaticFileCache, FilesJustWrittenLargeOrNotRegularAreLeftOnDisk) {
    // On the real clock the file changed a moment ago: it is read afresh,
    // from the open file, every time.
    QuarnStaticFileCache realClock;
    writeFile(file, "fresh");
    for (int look = 0; look < 2; ++look) {
        auto found = realClock.resolve(path);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->content, nullptr);
        EXPECT_TRUE(found->resolved.readable.isOpen());
    }

    QuarnStaticFileCache cache = settledCache();
    writeFile(temp / "big.bin", std::string(QuarnStaticFileCache::maxFileBytes + 1, 'b'));
    auto big = cache.resolve((temp / "big.bin").string());
    EXPECT_EQ(big->content, nullptr);
    EXPECT_TRUE(big->resolved.readable.isOpen());

    fs::create_directories(temp / "folder");
    auto folder = cache.resolve((temp / "folder").string());
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->resolved.attributes.isDirectory);
    EXPECT_EQ(folder->content, nullptr);
    EXPECT_EQ(cache.heldBytes(), 0u);
}

// A folder is only asked whether it is one: files made in it change nothing,
// a link put in its place is followed and judged again.
TEST_F(StaticFileCache, AFolderStaysKnownWhileItsPathNamesTheSameFolder) {
    QuarnStaticFileCache cache = settledCache();
    const fs::path folder = temp / "docs";
    fs::create_directories(folder);
    ASSERT_TRUE(cache.resolve(folder.string())->resolved.attributes.isDirectory);
    writeFile(folder / "index.html", "docs");
    auto again = cache.resolve(folder.string());
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->resolved.attributes.isDirectory);
    EXPECT_TRUE(again->resolved.linkFree);

    fs::create_directories(temp / "elsewhere");
    fs::rename(folder, temp / "moved");
    fs::create_symlink(temp / "elsewhere", folder);
    auto linked = cache.resolve(folder.string());
    ASSERT_TRUE(linked);
    EXPECT_TRUE(linked->resolved.attributes.isDirectory);
    EXPECT_FALSE(linked->resolved.linkFree);
    EXPECT_EQ(linked->resolved.path, fs::canonical(temp / "elsewhere").string());

    fs::remove(folder);
    writeFile(folder, "now a file");
    EXPECT_FALSE(cache.resolve(folder.string())->resolved.attributes.isDirectory);
}

TEST_F(StaticFileCache, MemoryStaysWithinItsBoundTheLatestFilesKept) {
    QuarnStaticFileCache cache = settledCache();
    const std::size_t files = QuarnStaticFileCache::maxTotalBytes / QuarnStaticFileCache::maxFileBytes + 8;
    for (std::size_t index = 0; index < files; ++index) {
        const fs::path name = temp / ("f" + std::to_string(index));
        writeFile(name, std::string(QuarnStaticFileCache::maxFileBytes, 'x'));
        ASSERT_NE(cache.resolve(name.string())->content, nullptr);
        EXPECT_LE(cache.heldBytes(), QuarnStaticFileCache::maxTotalBytes);
    }
    const std::string latest = (temp / ("f" + std::to_string(files - 1))).string();
    const auto kept = cache.resolve(latest)->content;
    EXPECT_EQ(cache.resolve(latest)->content, kept);
}

} // namespace
