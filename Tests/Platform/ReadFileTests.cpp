#include "Platform/ReadFile.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using Status = platform::StoredFileContent::Status;
namespace fs = std::filesystem;

TEST(ReadStoredFile, ReadsOnlyRegularFilesUpToTheBound) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        Status status;
        std::string bytes;
    };
    const Case cases[] = {
        {"missing", [](const fs::path&) {}, Status::missing, ""},
        {"empty", [](const fs::path& file) { zentotest::writeFile(file, ""); }, Status::read, ""},
        {"exactly the bound", [](const fs::path& file) { zentotest::writeFile(file, "0123456789"); }, Status::read,
         "0123456789"},
        {"one byte over", [](const fs::path& file) { zentotest::writeFile(file, "0123456789A"); }, Status::tooLarge,
         ""},
        {"a FIFO without a writer", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         Status::notRegularFile, ""},
        {"a link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
         Status::notRegularFile, ""},
        {"a folder", [](const fs::path& file) { fs::create_directories(file); }, Status::notRegularFile, ""},
        {"unreadable",
         [](const fs::path& file) {
             zentotest::writeFile(file, "x");
             fs::permissions(file, fs::perms::none);
         },
         Status::unreadable, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zentotest::TempDir dir;
        c.make(dir / "file");
        if (std::string_view(c.name) == "unreadable" && ::geteuid() == 0) continue; // root reads it anyway
        const auto content = platform::readStoredFile(dir / "file", 10);
        EXPECT_EQ(content.status, c.status);
        EXPECT_EQ(content.bytes, c.bytes);
        EXPECT_EQ(content.problem.empty(), c.status == Status::read || c.status == Status::missing) << content.problem;
    }
}
