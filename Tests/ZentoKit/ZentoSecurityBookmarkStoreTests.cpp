#include "Platform/FileBookmark.hpp"
#include "Platform/UserDefaults.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoKit/System/ZentoSecurityBookmarkStore.hpp"

#include <gtest/gtest.h>

using zentokit::ZentoSecurityBookmarkStore;
using zentotest::readFile;
using zentotest::TempDir;
using zentotest::writeFile;

namespace {

constexpr const char* kKey = "pickedFolders";

class BookmarkStore : public ::testing::Test {
protected:
    TempDir root;
    platform::UserDefaults defaults{root / "config/app.json"};
    ZentoSecurityBookmarkStore store{kKey, defaults};

    std::filesystem::path folder(const std::string& name) {
        auto path = root / "tree" / name;
        std::filesystem::create_directories(path);
        return path;
    }
    nlohmann::json stored() const { return defaults.value(kKey).value_or(nlohmann::json()); }
};

} // namespace

TEST_F(BookmarkStore, SavedUnderTheStandardizedPathOncePerItem) {
    auto projects = folder("projects");
    folder("other");
    store.saveBookmark(root / "tree/other/../projects");
    store.saveBookmark(projects);
    auto value = stored();
    ASSERT_TRUE(value.is_object());
    ASSERT_EQ(value.size(), 1u);
    ASSERT_TRUE(value.contains(projects.string()));
    // Byte data in the defaults file: {"$data": "<base64>"}.
    auto blob = platform::UserDefaults::decodeData(value[projects.string()]);
    ASSERT_TRUE(blob);
    EXPECT_EQ(std::string(blob->begin(), blob->begin() + 4), "ZBM1");
    EXPECT_EQ(store.resolveAllBookmarks(), std::vector<std::filesystem::path>{projects});

    // The unstandardized form names no stored entry.
    store.removeBookmark((root / "tree/other/../projects").string());
    EXPECT_EQ(stored().size(), 1u);
    store.removeBookmark(projects.string());
    EXPECT_EQ(stored(), nlohmann::json::object());
}

TEST_F(BookmarkStore, AMissingItemGetsNoBookmark) {
    EXPECT_THROW(store.saveBookmark(root / "tree/missing"), std::filesystem::filesystem_error);
    EXPECT_FALSE(std::filesystem::exists(defaults.filePath()));
}

TEST_F(BookmarkStore, EntriesThatDoNotResolveAreSkippedAndKept) {
    auto beta = folder("beta");
    auto alpha = folder("alpha");
    auto moved = folder("moved");
    writeFile(root / "tree/report.txt", "first");
    for (const auto& location : {beta, alpha, moved, root / "tree/report.txt"}) {
        store.saveBookmark(location);
    }
    // One corrupt blob, one blob of another version, one item moved away, and
    // a file replaced by a new one (another inode: stale, still returned).
    defaults.update(kKey, [&](std::optional<nlohmann::json>& value) {
        (*value)["/corrupt"] = platform::UserDefaults::encodeData(platform::bytesFromString("not a bookmark"));
        auto other = platform::FileBookmark::make(alpha);
        other[3] = '2';
        (*value)[(root / "tree/alpha2").string()] = platform::UserDefaults::encodeData(other);
        return true;
    });
    std::filesystem::rename(moved, root / "tree/elsewhere");
    const auto reportBlob = platform::FileBookmark::make(root / "tree/report.txt");
    writeFile(root / "tree/report.new", "second");
    std::filesystem::rename(root / "tree/report.new", root / "tree/report.txt");
    EXPECT_TRUE(platform::FileBookmark::resolve(reportBlob)->isStale);
    EXPECT_FALSE(platform::FileBookmark::resolve(platform::FileBookmark::make(alpha))->isStale);

    EXPECT_EQ(store.resolveAllBookmarks(),
              (std::vector<std::filesystem::path>{alpha, beta, root / "tree/report.txt"}));
    auto value = stored();
    EXPECT_EQ(value.size(), 6u);
    EXPECT_TRUE(value.contains("/corrupt"));
    EXPECT_TRUE(value.contains(moved.string()));
}

TEST_F(BookmarkStore, AValueOfAnotherShapeReadsEmptyAndIsNeverReplaced) {
    auto projects = folder("projects");
    const nlohmann::json shapes[] = {
        "text",
        nlohmann::json::array({1, 2}),
        nlohmann::json{{"/a", "plain string, not data"}},
        nlohmann::json{{"/a", {{"$data", "***"}}}},
    };
    for (const auto& shape : shapes) {
        defaults.set(kKey, shape);
        const auto before = readFile(defaults.filePath());
        EXPECT_TRUE(store.resolveAllBookmarks().empty()) << shape;
        EXPECT_THROW(store.saveBookmark(projects), platform::UserDefaultsError) << shape;
        store.removeBookmark("/a");
        EXPECT_EQ(readFile(defaults.filePath()), before) << shape;
    }
}

TEST_F(BookmarkStore, ScopedAccessRunsTheBodyAndPassesItsErrorOn) {
    auto projects = folder("projects");
    EXPECT_EQ(store.withScopedAccess(projects, [] { return 42; }), 42);
    EXPECT_THROW(store.withScopedAccess(projects, []() -> int { throw std::runtime_error("body failed"); }),
                 std::runtime_error);
}
