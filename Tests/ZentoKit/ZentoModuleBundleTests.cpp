#include "Platform/Bundle.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoKit/Utilities/ZentoModuleBundle.hpp"

#include <gtest/gtest.h>

using zentokit::ZentoModuleBundle;
using zentotest::TempDir;
using zentotest::writeFile;

namespace {

// An installed program at <root>/app/bin/tool whose kit sits in a library at
// <root>/kit/lib/libkit.so; each holds a resources folder of its own.
struct ProgramTree {
    TempDir root;
    platform::Bundle main{nlohmann::json::object(), root / "app/bin/tool"};
    platform::Bundle kit{nlohmann::json::object(), root / "kit/lib/libkit.so"};

    std::filesystem::path mainResources() const { return root / "app/share/zentoquarn"; }
    std::filesystem::path kitResources() const { return root / "kit/share/zentoquarn"; }
    std::filesystem::path executableFolder() const { return root / "app/bin"; }

    void makeBundleIn(const std::filesystem::path& folder) const {
        writeFile(folder / ZentoModuleBundle::folderName / "catalog.json", "{}");
    }
};

} // namespace

TEST(ZentoModuleBundle, TheFirstCandidateHoldingTheFolderWins) {
    enum Place { mainResources = 1, kitResources = 2, executableFolder = 4 };
    struct Case {
        int present;
        int expected; // 0: none found
    };
    const Case cases[] = {
        {mainResources | kitResources | executableFolder, mainResources},
        {kitResources | executableFolder, kitResources},
        {mainResources | executableFolder, mainResources},
        {executableFolder, executableFolder},
        {0, 0},
    };
    for (const auto& c : cases) {
        ProgramTree tree;
        std::filesystem::create_directories(tree.executableFolder());
        std::map<int, std::filesystem::path> folders{{mainResources, tree.mainResources()},
                                                     {kitResources, tree.kitResources()},
                                                     {executableFolder, tree.executableFolder()}};
        for (const auto& [place, folder] : folders) {
            if (c.present & place) {
                tree.makeBundleIn(folder);
            } else {
                std::filesystem::create_directories(folder); // the resources folder alone is not enough
            }
        }
        auto candidates = ZentoModuleBundle::candidateFolders(tree.main, tree.kit);
        EXPECT_EQ(candidates, (std::vector<std::filesystem::path>{tree.mainResources(), tree.kitResources(),
                                                                   tree.executableFolder()}));
        auto found = ZentoModuleBundle::find(candidates);
        if (c.expected == 0) {
            EXPECT_FALSE(found) << "present " << c.present;
        } else {
            ASSERT_TRUE(found) << "present " << c.present;
            EXPECT_EQ(found->folder(), folders[c.expected] / ZentoModuleBundle::folderName);
            EXPECT_EQ(found->filePath("catalog", "json"), found->folder() / "catalog.json");
        }
    }
}

TEST(ZentoModuleBundle, AFileOfThatNameIsNoBundleAndAStaticKitIsAskedOnce) {
    ProgramTree tree;
    writeFile(tree.mainResources() / ZentoModuleBundle::folderName, "not a folder");
    tree.makeBundleIn(tree.executableFolder());
    // Linked statically, the code holding the kit is the executable itself.
    auto candidates = ZentoModuleBundle::candidateFolders(tree.main, tree.main);
    EXPECT_EQ(candidates, (std::vector<std::filesystem::path>{tree.mainResources(), tree.executableFolder()}));
    auto found = ZentoModuleBundle::find(candidates);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->folder(), tree.executableFolder() / ZentoModuleBundle::folderName);
}

TEST(ZentoModuleBundle, OnlyPlainFileNamesInsideTheFolderAreFound) {
    TempDir root;
    writeFile(root / "secret.json", "{}");
    writeFile(root / "bundle/catalog.json", "{}");
    writeFile(root / "bundle/README", "text");
    writeFile(root / "bundle/nested/inner.json", "{}");
    ZentoModuleBundle bundle(root / "bundle");

    EXPECT_EQ(bundle.filePath("catalog", "json"), root / "bundle/catalog.json");
    EXPECT_EQ(bundle.filePath("README", ""), root / "bundle/README");
    const std::pair<std::string, std::string> notFound[] = {
        {"../secret", "json"}, {"..", "json"}, {"nested/inner", "json"}, {"catalog", "/json"},
        {"catalog", "json/.."}, {"", "json"}, {"missing", "json"}, {"nested", ""}, {".", ".json"},
    };
    for (const auto& [name, extension] : notFound) {
        EXPECT_EQ(bundle.filePath(name, extension), std::nullopt) << name << " . " << extension;
    }
}

TEST(ZentoModuleBundle, WithoutAFolderLookupsAreNotFoundAndAskingForItFails) {
    // This test binary has no resources folder beside it, so no candidate
    // holds the kit's folder.
    ASSERT_FALSE(ZentoModuleBundle::module());
    EXPECT_EQ(ZentoModuleBundle::resourcePath("ai-models-default", "json"), std::nullopt);
    try {
        ZentoModuleBundle::required();
        FAIL() << "expected ZentoModuleBundleError";
    } catch (const zentokit::ZentoModuleBundleError& error) {
        EXPECT_STREQ(error.what(), "unable to find bundle named ZentoKit_ZentoKit");
    }
}

TEST(ZentoModuleBundle, TheKitsCodeIsFoundInThisProgram) {
    auto code = platform::Bundle::containingCode(reinterpret_cast<const void*>(&ZentoModuleBundle::module));
    ASSERT_TRUE(code);
    EXPECT_EQ(code->executablePath(), platform::Bundle::main().executablePath());
}
