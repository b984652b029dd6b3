#include "Platform/FolderPresence.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

using platform::FolderPresence;
namespace fs = std::filesystem;

namespace {

// A change is learnt on the watcher's thread a moment after it was made.
bool answersWithin(FolderPresence& presence, const fs::path& path, bool expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (presence.isFolder(path.string()) != expected) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

TEST(FolderPresence, LearnsOfEveryChangeAlongThePath) {
    zentotest::TempDir dir;
    const fs::path sites = dir / "sites";
    const fs::path root = sites / "shop" / "public";
    fs::create_directories(root);
    FolderPresence presence;
    ASSERT_TRUE(presence.isFolder(root.string()));

    struct Case {
        const char* change;
        std::function<void()> make;
        bool isFolder;
    };
    const Case cases[] = {
        {"the folder removed", [&] { fs::remove(root); }, false},
        {"made again", [&] { fs::create_directory(root); }, true},
        {"a parent renamed", [&] { fs::rename(sites, dir / "moved"); }, false},
        {"the parent renamed back", [&] { fs::rename(dir / "moved", sites); }, true},
        {"replaced by a file",
         [&] {
             fs::remove(root);
             zentotest::writeFile(root, "x");
         },
         false},
        {"a folder moved into its place",
         [&] {
             fs::remove(root);
             fs::create_directory(dir / "other");
             fs::rename(dir / "other", root);
         },
         true},
        {"a parent removed with everything in it", [&] { fs::remove_all(sites / "shop"); }, false},
        {"the whole path made again", [&] { fs::create_directories(root); }, true},
    };
    for (const auto& change : cases) {
        change.make();
        EXPECT_TRUE(answersWithin(presence, root, change.isFolder)) << change.change;
    }
    // Changes beside the path leave the answer as it is.
    fs::create_directory(sites / "blog");
    fs::rename(sites / "blog", sites / "news");
    EXPECT_TRUE(presence.isFolder(root.string()));
}

TEST(FolderPresence, PathsItCannotWatchWholeAreLookedAtEveryTime) {
    zentotest::TempDir dir;
    fs::create_directories(dir / "a" / "public");
    fs::create_directories(dir / "b");
    fs::create_directory_symlink(dir / "a", dir / "current");
    FolderPresence presence;
    const std::string throughLink = (dir / "current" / "public").string();
    EXPECT_TRUE(presence.isFolder(throughLink));
    // Where the link leads changes without an event on the path: the answer
    // follows at once.
    fs::remove(dir / "current");
    fs::create_directory_symlink(dir / "b", dir / "current");
    EXPECT_FALSE(presence.isFolder(throughLink));

    for (const std::string& unclean : {(dir / "a" / "public").string() + "/", (dir / "a" / "." / "public").string()}) {
        EXPECT_TRUE(presence.isFolder(unclean)) << unclean;
    }
    fs::remove_all(dir / "a");
    EXPECT_FALSE(presence.isFolder((dir / "a" / "public").string() + "/"));
    EXPECT_FALSE(presence.isFolder(""));
    EXPECT_FALSE(presence.isFolder("relative/path"));
}
