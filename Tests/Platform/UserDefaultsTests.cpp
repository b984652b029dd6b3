/*
 * Checks a key-value store kept as one JSON file: its location and layout, what it does with a
 * file it cannot use, and how it behaves under concurrent writers. Reads and writes treat an
 * unusable file differently: a read finds nothing, while set and remove throw and leave the file
 * as it was. Several stores may work on the same path, so the file is what they share.
 */
#include "Platform/UserDefaults.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <functional>
#include <thread>

#include <sys/stat.h>
#include <vector>

using zentotest::readFile;
using zentotest::ScopedEnvironment;
using zentotest::TempDir;
using zentotest::writeFile;

TEST(UserDefaults, StandardStoreLivesInTheConfigFolderAndKeepsKeysSorted) {
    TempDir dir;
    // Points the standard store at a temporary folder, so the test does not touch the settings of
    // whoever runs it.
    ScopedEnvironment env(std::map<std::string, std::optional<std::string>>{{"XDG_CONFIG_HOME", dir.path().string()}});
    auto defaults = platform::UserDefaults::standard();
    EXPECT_EQ(defaults.filePath(), dir / "Kelvane/com.kelvane.zentoquarn.json");

    EXPECT_EQ(defaults.value("missing"), std::nullopt);
    defaults.set("zeta", 1);
    defaults.set("alpha", "text");
    EXPECT_EQ(defaults.string("alpha"), "text");
    EXPECT_EQ(defaults.string("zeta"), std::nullopt); // not a string
    EXPECT_EQ(defaults.value("zeta"), nlohmann::json(1));
    // zeta was set first, so the order in the file comes from sorting and not from insertion.
    EXPECT_EQ(readFile(defaults.filePath()), "{\n  \"alpha\": \"text\",\n  \"zeta\": 1\n}\n");

    defaults.remove("alpha");
    // A new store has to get its values from the file, which shows that the removal was written
    // out.
    EXPECT_EQ(platform::UserDefaults::standard().value("alpha"), std::nullopt);
    EXPECT_EQ(platform::UserDefaults::standard().value("zeta"), nlohmann::json(1));
}

TEST(UserDefaults, AnUnreadableFileReadsAsEmptyAndIsNeverReplaced) {
    TempDir dir;
    platform::UserDefaults defaults(dir / "app.json");
    writeFile(defaults.filePath(), "{ not json");
    EXPECT_EQ(defaults.value("key"), std::nullopt);
    // Writing a new file with just this key would destroy content that someone might still repair
    // by hand.
    EXPECT_THROW(defaults.set("key", "value"), platform::UserDefaultsError);
    EXPECT_EQ(readFile(defaults.filePath()), "{ not json");

    // Valid JSON is not enough: the top level has to be an object.
    writeFile(defaults.filePath(), "[1, 2]");
    EXPECT_THROW(defaults.remove("key"), platform::UserDefaultsError);
}

TEST(UserDefaults, AFileOfAnotherTypeOrSizeReadsAsEmptyAtOnceAndIsNeverReplaced) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
    };
    // Opening a FIFO to read normally blocks until a writer comes, and /dev/zero has no end, so a
    // plain read of either would hang the test. The last file is valid JSON of 8 MiB plus 11
    // bytes, so only its size can rule it out.
    const Case cases[] = {
        {"a FIFO", [](const auto& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"an endless device", [](const auto& file) { std::filesystem::create_symlink("/dev/zero", file); }},
        {"over the bound", [](const auto& file) {
             writeFile(file, R"({"key": ")" + std::string(8 * 1024 * 1024, 'x') + "\"}");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        platform::UserDefaults defaults(dir / "app.json");
        c.make(defaults.filePath());
        EXPECT_EQ(defaults.value("key"), std::nullopt);
        EXPECT_THROW(defaults.set("key", "value"), platform::UserDefaultsError);
        // symlink_status does not follow the link, so the link to /dev/zero is seen as a link. Had
        // set() put a new file in place, the FIFO and link cases would find a regular file here.
        EXPECT_EQ(std::filesystem::symlink_status(defaults.filePath()).type() == std::filesystem::file_type::regular,
                  std::string_view(c.name) == "over the bound");
    }
}

TEST(UserDefaults, ConcurrentWritersLoseNoKey) {
    TempDir dir;
    const auto file = dir / "shared.json";
    std::vector<std::thread> writers;
    for (int writer = 0; writer < 4; ++writer) {
        // The number is captured by value because the loop changes it while the threads run; the
        // path outlives them, as they are joined below.
        writers.emplace_back([&file, writer] {
            platform::UserDefaults defaults(file); // each writer its own store, as separate processes
            for (int i = 0; i < 20; ++i) {
                // Appended, not "w" + a temporary: GCC 12 warns falsely of an overlapping copy there.
                defaults.set(std::string("w").append(std::to_string(writer)).append("-").append(std::to_string(i)), i);
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    auto stored = nlohmann::json::parse(readFile(file));
    // 4 writers times 20 keys. Setting a key rewrites the whole file, so without exclusion between
    // the stores one writer could drop keys another had just added.
    EXPECT_EQ(stored.size(), 80u);
}

TEST(UserDefaults, ByteDataIsStoredAsBase64UnderADataKey) {
    TempDir dir;
    platform::UserDefaults defaults(dir / "app.json");
    const platform::Bytes bytes{0x00, 0xff, 0x10, 'a'};
    defaults.setData("blob", bytes);
    defaults.setData("empty", {});
    // The bytes 00 FF 10 give "AP8Q", and the last one, 61, gives "YQ==".
    EXPECT_EQ(defaults.value("blob"), (nlohmann::json{{"$data", "AP8QYQ=="}}));
    EXPECT_EQ(defaults.data("blob"), bytes);
    // Stored empty data comes back as empty bytes, unlike a missing key, which gives std::nullopt.
    EXPECT_EQ(defaults.data("empty"), platform::Bytes{});

    // Only an object whose single key is $data, holding valid base64 text, counts as data. These
    // are a bare string, an extra key, a number and text that does not decode.
    const nlohmann::json otherShapes[] = {"AP8QYQ==", nlohmann::json{{"$data", "AP8QYQ=="}, {"extra", 1}},
                                          nlohmann::json{{"$data", 5}}, nlohmann::json{{"$data", "not base64!"}}};
    for (const auto& shape : otherShapes) {
        defaults.set("blob", shape);
        EXPECT_EQ(defaults.data("blob"), std::nullopt) << shape;
    }
    EXPECT_EQ(defaults.data("missing"), std::nullopt);
}
