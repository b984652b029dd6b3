/*
 * Runs platform::writeFileAtomically against real files in temporary folders and judges it by what
 * is left on disk: contents, permission bits and directory entries. Each scenario builds its own
 * TempDir, so no state passes between tests. Setup that changes modes or timestamps comes between
 * creating the files and the write under test, and that order matters.
 */
#include "Platform/AtomicFile.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

using zentotest::readFile;
using zentotest::TempDir;

namespace {

// The mask drops the file type bits, so a regular file compares as plain 0600. If stat fails, the
// zeroed struct yields 0, which matches none of the expected modes.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

} // namespace

TEST(AtomicFile, CreatesMissingFoldersAndTheFileWithTheRequestedMode) {
    TempDir dir;
    auto target = dir / "a/b/c/settings.json";
    platform::writeFileAtomically(target, "{}\n", 0600, 0700);
    EXPECT_EQ(readFile(target), "{}\n");
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_EQ(modeOf(dir / "a/b/c"), 0700u);
}

TEST(AtomicFile, ReplacingKeepsTheExistingModeAndLeavesNoTemporaryFiles) {
    TempDir dir;
    auto target = dir / "sites.json";
    platform::writeFileAtomically(target, "old", 0644);
    ::chmod(target.c_str(), 0640);
    // Asks for 0600 while the file now has 0640; the requested mode must not override the mode of
    // an existing target.
    platform::writeFileAtomically(target, "new contents", 0600);
    EXPECT_EQ(readFile(target), "new contents");
    EXPECT_EQ(modeOf(target), 0640u);
    // A temporary file left beside the target would make this 2.
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST(AtomicFile, AFailedWriteThrowsAndLeavesTheTargetUnchanged) {
    // Permission bits do not stop root, so the 0500 folder below would not make the write fail.
    if (::geteuid() == 0) {
        // root writes into read-only folders; use a folder path that is a file instead.
        TempDir dir;
        zentotest::writeFile(dir / "blocker", "x");
        EXPECT_THROW(platform::writeFileAtomically(dir / "blocker/inside.json", "data"),
                     std::filesystem::filesystem_error);
        EXPECT_EQ(readFile(dir / "blocker"), "x");
        return;
    }
    TempDir dir;
    auto target = dir / "locked/file.txt";
    // Must run before the chmod, since it creates both the folder and the file. Mode 0500 then
    // blocks new entries and renames in the folder, while the file itself stays writable, so
    // overwriting it in place would not throw.
    platform::writeFileAtomically(target, "kept");
    ::chmod((dir / "locked").c_str(), 0500);
    EXPECT_THROW(platform::writeFileAtomically(target, "lost"), std::filesystem::filesystem_error);
    EXPECT_EQ(readFile(target), "kept");
}

TEST(AtomicFile, AWriterRemovesOnlyItsOwnStaleTemporariesAndNeverAUsersFile) {
    TempDir dir;
    const auto aged = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5);
    zentotest::writeFile(dir / "user-data.json", "precious");
    struct Leftover {
        std::string name;
        bool aged;
        bool removed;
    };
    // The removable form is a dot, the target's name, ".zq-tmp-" and six letters or digits. For
    // the target ".env" that gives two leading dots. "a1B2c" fails with five characters, "a1.2c3"
    // because of its dot.
    const Leftover leftovers[] = {
        // What a writer killed before its rename leaves.
        {".sites.json.zq-tmp-a1B2c3", true, true},
        {"..env.zq-tmp-Q9w8E7", true, true},
        // Young enough to be another writer's file in progress.
        {".sites.json.zq-tmp-Zz9Yy8", false, false},
        // Users' files that lie close to that form, however old.
        {".sites.json.backup", true, false},
        {"..env.backup", true, false},
        {".sites.json.a1B2c3", true, false},
        {".sites.json.zq-tmp-a1B2c", true, false},
        {".sites.json.zq-tmp-a1B2c3.bak", true, false},
        {".sites.json.zq-tmp-a1.2c3", true, false},
        {"sites.json.zq-tmp-a1B2c3", true, false},
        // Another file's temporaries.
        {".settings.json.zq-tmp-a1B2c3", true, false},
    };
    for (const auto& leftover : leftovers) {
        zentotest::writeFile(dir / leftover.name, R"({"command":"secure all"})");
        if (leftover.aged) {
            // Set after the write, which would otherwise refresh the timestamp.
            std::filesystem::last_write_time(dir / leftover.name, aged);
        }
    }
    // A link of that form is no file of ours either, nor is what it names.
    std::filesystem::create_symlink(dir / "user-data.json", dir / ".sites.json.zq-tmp-Link01");
    // Ages the link itself by 300 seconds; without AT_SYMLINK_NOFOLLOW the time would land on
    // user-data.json. UTIME_OMIT leaves the access time alone.
    const timespec agedLink[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 300, 0}};
    ::utimensat(AT_FDCWD, (dir / ".sites.json.zq-tmp-Link01").c_str(), agedLink, AT_SYMLINK_NOFOLLOW);

    // Each write clears only leftovers of its own target, so both are needed.
    platform::writeFileAtomically(dir / "sites.json", "{}\n");
    platform::writeFileAtomically(dir / ".env", "APP_URL=x\n");

    EXPECT_EQ(readFile(dir / "sites.json"), "{}\n");
    for (const auto& leftover : leftovers) {
        EXPECT_EQ(std::filesystem::exists(dir / leftover.name), !leftover.removed) << leftover.name;
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir / ".sites.json.zq-tmp-Link01"));
    EXPECT_EQ(readFile(dir / "user-data.json"), "precious");
}
