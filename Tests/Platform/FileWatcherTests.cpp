#include "Platform/FileWatcher.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using platform::FileWatcher;

namespace {

// Counts the calls of each group's handler and lets the test wait for one.
class Calls {
public:
    FileWatcher::Handler counter(int& count) {
        return [this, &count] {
            std::lock_guard guard(lock_);
            ++count;
            changed_.notify_all();
        };
    }
    void waitFor(const int& count, int value) {
        std::unique_lock guard(lock_);
        ASSERT_TRUE(changed_.wait_for(guard, 30s, [&] { return count >= value; })) << "still " << count;
    }
    int read(const int& count) {
        std::lock_guard guard(lock_);
        return count;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
};

} // namespace

// The groups' changes are ordered by the one event queue: once a group has
// been called for a later change, an earlier one of another group has been
// reported too, or was rightly ignored.
TEST(FileWatcher, EachGroupSeesOnlyItsChangesSettledIntoOneCall) {
    zentotest::TempDir dir;
    const auto product = dir / "product";
    const auto parked = dir / "parked";
    std::filesystem::create_directories(product);
    std::filesystem::create_directories(parked);
    Calls calls;
    int files = 0;
    int folders = 0;
    // Far longer than the few writes below take, even on a loaded machine.
    FileWatcher watcher(1s);
    const auto fileGroup = watcher.addGroup({{"sites.json", "settings.json"}, false}, calls.counter(files));
    const auto folderGroup = watcher.addGroup({{}, true}, calls.counter(folders));
    EXPECT_TRUE(watcher.setFolders(fileGroup, {product}).empty());
    const auto failures = watcher.setFolders(folderGroup, {parked, dir / "missing"});
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].first, dir / "missing");
    EXPECT_EQ(failures[0].second, "No such file or directory");

    // Other files, and files in a folder watched for sub-folders, do not count.
    zentotest::writeFile(product / "notes.txt", "x");
    zentotest::writeFile(parked / "readme.txt", "x");
    std::filesystem::create_directory(parked / "blog");
    calls.waitFor(folders, 1);
    EXPECT_EQ(calls.read(files), 0);

    // Both files written and a notification: one call.
    zentotest::writeFile(product / "sites.json", "{}");
    zentotest::writeFile(product / "settings.json", "{}");
    watcher.notify(fileGroup);
    calls.waitFor(files, 1);
    std::filesystem::remove(parked / "blog");
    calls.waitFor(folders, 2);
    EXPECT_EQ(calls.read(files), 1);

    // A folder no longer in the group is not watched.
    EXPECT_TRUE(watcher.setFolders(folderGroup, {}).empty());
    std::filesystem::create_directory(parked / "shop");
    zentotest::writeFile(product / "settings.json", "{}");
    calls.waitFor(files, 2);
    EXPECT_EQ(calls.read(folders), 2);
}

// What happened in a folder before its watch began is looked at once, for a
// group that asks: a sub-folder made just before is not missed.
TEST(FileWatcher, AWatchThatBeginsCountsAsAChangeWhereAsked) {
    zentotest::TempDir dir;
    const auto parked = dir / "parked";
    const auto later = dir / "later";
    std::filesystem::create_directories(parked / "made-before");
    std::filesystem::create_directories(later);
    Calls calls;
    int asking = 0;
    int plain = 0;
    FileWatcher watcher(100ms);
    const auto askingGroup = watcher.addGroup({{}, true, true}, calls.counter(asking));
    const auto plainGroup = watcher.addGroup({{}, true}, calls.counter(plain));
    EXPECT_TRUE(watcher.setFolders(plainGroup, {parked}).empty());
    EXPECT_TRUE(watcher.setFolders(askingGroup, {parked}).empty());
    calls.waitFor(asking, 1);

    // The same folders again begin no watch; one more folder does.
    EXPECT_TRUE(watcher.setFolders(askingGroup, {parked}).empty());
    EXPECT_TRUE(watcher.setFolders(askingGroup, {parked, later}).empty());
    calls.waitFor(asking, 2);
    // A folder that cannot be watched begins nothing either.
    EXPECT_EQ(watcher.setFolders(askingGroup, {parked, later, dir / "missing"}).size(), 1u);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(calls.read(asking), 2);
    EXPECT_EQ(calls.read(plain), 0);

    // Real changes count for both, as ever.
    std::filesystem::create_directory(parked / "made-after");
    calls.waitFor(plain, 1);
    calls.waitFor(asking, 3);
}
