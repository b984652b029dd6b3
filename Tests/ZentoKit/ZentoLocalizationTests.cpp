/*
 * Checks how a key, an English text and a Turkish text become the text shown in a chosen language.
 * The first tests compile templates, build catalogs and parse packs in memory. The PackFolders
 * tests write plain or LZFSE-compressed packs into a temporary tree, build a store over it and
 * look at what resolve returns, including after a custom pack, a new folder or a reload. The store
 * caches what it reads, so a pack has to be on disk before its language is first looked up, or a
 * reload must follow. Folder locations and the starting language come from environment variables,
 * so these are set first.
 */
#include "ZentoKit/Localization/LoadedLanguageCatalog.hpp"
#include "ZentoKit/Localization/ZentoLocalizationPack.hpp"
#include "ZentoKit/Localization/ZentoLocalizationStore.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"

#include "Platform/Bundle.hpp"
#include "Platform/LZFSE.hpp"
#include "Platform/Unicode.hpp"
#include "Support/LZFSETestEncoder.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using zentokit::CompiledTemplate;
using zentokit::LoadedLanguageCatalog;
using zentokit::ZentoLanguage;
using zentokit::ZentoLocalizationStore;
using zentotest::ScopedEnvironment;
using zentotest::TempDir;
using zentotest::writeFile;
using Env = std::map<std::string, std::optional<std::string>>;

namespace {

// Folds two different refusals into one comparable value: "<no template>" means compile rejected
// the pair, while nullopt means the pair compiled but the text did not fit it.
std::optional<std::string> applied(const std::string& source, const std::string& target, const std::string& text) {
    auto compiled = CompiledTemplate::compile(source, target);
    if (!compiled) {
        return "<no template>";
    }
    // The text is matched as decoded code points, not bytes, so "ö" and "ß" in "Größe" count as
    // one character each.
    return compiled->apply(platform::decodeUTF8(text));
}

// Pack folders under one temporary root: an extra search folder, the user's
// shared and custom folders (through XDG_DATA_HOME) and a bundle's resources.
class PackFolders : public ::testing::Test {
protected:
    // The bundle gets the executable path app/bin/zentoquarn, and its packs are then searched
    // under app/share/zentoquarn/Localizations. bundleFolder() repeats that mapping by hand, so
    // the two paths must change together.
    PackFolders()
        : environment_(Env{{"XDG_DATA_HOME", (root_ / "data").string()}}),
          bundle_(nlohmann::json::object(), root_ / "app/bin/zentoquarn") {
        std::filesystem::create_directories(bundleFolder());
    }

    std::filesystem::path extraFolder() const { return root_ / "extra"; }
    std::filesystem::path bundleFolder() const { return root_ / "app/share/zentoquarn/Localizations"; }
    // This and sharedFolder() ask the store's static functions on each call, so they give
    // temporary paths only while environment_ is in force.
    std::filesystem::path customFolder() const { return ZentoLocalizationStore::customLanguagePacksDirectory(); }
    std::filesystem::path sharedFolder() const { return ZentoLocalizationStore::sharedSuiteLocalizationsDirectory(); }
    const std::filesystem::path& root() const { return root_.path(); }

    // Each pack gets the code "x" whatever its file name, yet de.json is still found for German:
    // the file name picks the language, not the code inside.
    static void writePack(const std::filesystem::path& file, const nlohmann::json& strings,
                          const nlohmann::json& templates = nlohmann::json::object()) {
        writeFile(file, nlohmann::json{{"code", "x"}, {"strings", strings}, {"templates", templates}}.dump());
    }

    // Each call gives a store with an empty cache of its own. The folder in the braces is searched
    // ahead of the custom, bundle and shared folders.
    ZentoLocalizationStore makeStore() const { return ZentoLocalizationStore({extraFolder()}, bundle_); }

private:
    // Declared first because the other two are built from its path. Destruction runs in reverse,
    // so the folder outlives them.
    TempDir root_;
    ScopedEnvironment environment_;
    platform::Bundle bundle_;
};

} // namespace

TEST(CompiledTemplate, CompileAndApplyTable) {
    struct Case {
        const char* source;
        const char* target;
        const char* text;
        std::optional<std::string> expected;
    };
    // A placeholder takes the shortest non-empty run up to the next literal, and a last one takes
    // the rest. "Copy x to y to z" gives {0} = "x" and {1} = "y to z", so the target "{1}: {0}
    // {0}" yields "y to z: x x". An empty run, as in "Copy  to b", is no match. The target may
    // reorder or repeat placeholders.
    const Case cases[] = {
        {"{0} files copied", "{0} Dateien kopiert", "12 files copied", "12 Dateien kopiert"},
        {"{0} files copied", "{0} Dateien kopiert", " files copied", std::nullopt},
        {"Copy {0} to {1}", "{1}: {0} kopieren", "Copy a to b", "b: a kopieren"},
        {"Copy {0} to {1}", "{1}: {0} kopieren", "Copy  to b", std::nullopt},
        {"Copy {0} to {1}", "{1}: {0} kopieren", "Copy a to ", std::nullopt},
        {"Copy {0} to {1}", "{1}: {0} kopieren", "Move a to b", std::nullopt},
        {"Copy {0} to {1}", "{1}: {0} {0}", "Copy x to y to z", "y to z: x x"},
        // A captured value that looks like a placeholder is left as it is.
        {"Copy {0} to {1}", "{1}: {0} kopieren", "Copy {1} to b", "b: {1} kopieren"},
        {"{0}-{1}", "{1}+{0}", "a-b", "<no template>"}, // one literal character: too weak
        {"Größe: {0}", "Size: {0}", "Größe: 5 MB", "Size: 5 MB"},
        {"é{0}", "x{0}", "éa", "<no template>"}, // two bytes, but one character
        {"{1} and {0}", "x", "a and b", std::nullopt}, // "{1}" before "{0}" is literal text
        {"no placeholders", "x", "no placeholders", "<no template>"},
        {"{0} of {1} ({2}%)", "{2}% — {0}/{1}", "3 of 10 (30%)", "30% — 3/10"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(applied(c.source, c.target, c.text), c.expected) << c.source << " / " << c.text;
    }
    auto compiled = CompiledTemplate::compile("Copy {0} to {1}", "t");
    ASSERT_TRUE(compiled);
    EXPECT_EQ(compiled->placeholderCount, 2u);
    // "Copy " counts 5 and " to " counts 4, which makes 9. This weight decides which of several
    // fitting templates wins.
    EXPECT_EQ(compiled->literalWeight, 9u);
    // The source ends in a placeholder, and the empty literal after it is kept as the last entry.
    EXPECT_EQ(compiled->sourceLiterals.back(), U"");
}

// Lookup tries the key, then the exact text, then the templates. A template too weak to compile is
// dropped without spoiling the rest of the catalog.
TEST(LoadedLanguageCatalog, LooksUpKeysTextsAndTheHeaviestFittingTemplate) {
    LoadedLanguageCatalog catalog({{"Cancel", "Abbrechen"}, {"menu.quit", "Beenden"}, {"Blank", ""}},
                                  {{"Copy {0} to {1}", "{1}: {0} kopieren"},
                                   {"Copy {0} to trash", "{0} in den Papierkorb"},
                                   {"{0} files copied", "{0} Dateien kopiert"},
                                   {"{0}2", "never"}});
    EXPECT_EQ(catalog.lookup(std::nullopt, "Cancel"), "Abbrechen");
    // "Quit" is not an entry itself, so only the key can have found this.
    EXPECT_EQ(catalog.lookup("menu.quit", "Quit"), "Beenden");
    // An unknown key does not end the search; the text is tried next.
    EXPECT_EQ(catalog.lookup("missing.key", "Cancel"), "Abbrechen");
    // An empty translation counts as none, so the caller can fall back to its own text instead of
    // showing a blank label.
    EXPECT_EQ(catalog.lookup(std::nullopt, "Blank"), std::nullopt);
    // Two templates fit here. "Copy {0} to trash" weighs 5 + 9 = 14 against 9 for "Copy {0} to
    // {1}", so the more specific one wins; the lighter one would have given "trash: x kopieren".
    EXPECT_EQ(catalog.lookup(std::nullopt, "Copy x to trash"), "x in den Papierkorb");
    EXPECT_EQ(catalog.lookup(std::nullopt, "Copy x to y"), "y: x kopieren");
    EXPECT_EQ(catalog.lookup(std::nullopt, "3 files copied"), "3 Dateien kopiert");
    // "{0}2" has a single literal character and is refused at compile time. Otherwise it would
    // match "12" and return "never".
    EXPECT_EQ(catalog.lookup(std::nullopt, "12"), std::nullopt);
    EXPECT_FALSE(catalog.isEmpty());
    EXPECT_TRUE(LoadedLanguageCatalog().isEmpty());
}

TEST(ZentoLocalizationPack, JSONCodingAcceptsMissingKeysAndRejectsWrongTypes) {
    zentokit::ZentoLocalizationPack pack;
    pack.code = "de";
    pack.isRTL = false;
    pack.strings = {{"Cancel", "Abbrechen"}};
    auto encoded = nlohmann::json(pack);
    // Six keys are written although only three members were set above, so members left at their
    // defaults reach the JSON too.
    EXPECT_EQ(encoded.size(), 6u);
    EXPECT_EQ(encoded.get<zentokit::ZentoLocalizationPack>(), pack);

    EXPECT_EQ(nlohmann::json::parse(R"({"strings": {"a": "b"}})").get<zentokit::ZentoLocalizationPack>().strings.at("a"),
              "b");
    // A wrong type surfaces as the pack's own error type, both for a top-level member and for a
    // value inside "strings". Code that loads packs can therefore catch one type for bad content.
    EXPECT_THROW(nlohmann::json::parse(R"({"isRTL": "yes"})").get<zentokit::ZentoLocalizationPack>(),
                 zentokit::ZentoLocalizationPackError);
    EXPECT_THROW(nlohmann::json::parse(R"({"strings": {"a": 1}})").get<zentokit::ZentoLocalizationPack>(),
                 zentokit::ZentoLocalizationPackError);
}

TEST_F(PackFolders, PackErrorSpeaksBothLanguages) {
    // The configuration folder also points into the temporary root, so that the setCurrent call
    // below does not work on the settings of the account running the tests.
    ScopedEnvironment turkish(Env{{"XDG_CONFIG_HOME", (root() / "config").string()}, {"LANGUAGE", "tr"}});
    EXPECT_STREQ(zentokit::ZentoLocalizationPackError("/p/x.json").what(), "/p/x.json dosyası bir dil paketi değil.");
    EXPECT_STREQ(zentokit::ZentoLocalizationPackError().what(), "Veri bir dil paketi değil.");
    // An explicit choice wins over LANGUAGE, which still says "tr" here. Both constructors, with
    // and without a path, follow it.
    ZentoLanguage::setCurrent(ZentoLanguage::en);
    EXPECT_STREQ(zentokit::ZentoLocalizationPackError("/p/x.json").what(), "The file /p/x.json is not a language pack.");
    EXPECT_STREQ(zentokit::ZentoLocalizationPackError().what(), "The data is not a language pack.");
}

// German reads its catalog, Turkish takes the Turkish argument, and English takes the English one.
// A language without a pack, Korean here, falls back to English and not to Turkish.
TEST_F(PackFolders, ResolutionOrderForEachLanguage) {
    writePack(extraFolder() / "de.json", {{"Cancel", "Abbrechen"}});
    auto store = makeStore();
    EXPECT_EQ(store.resolve(std::nullopt, "Cancel", "Vazgeç", ZentoLanguage::de), "Abbrechen");
    EXPECT_EQ(store.resolve(std::nullopt, "Cancel", "Vazgeç", ZentoLanguage::tr), "Vazgeç");
    // With an empty Turkish text, Turkish falls back to English as well.
    EXPECT_EQ(store.resolve(std::nullopt, "Cancel", "", ZentoLanguage::tr), "Cancel");
    EXPECT_EQ(store.resolve(std::nullopt, "Cancel", "Vazgeç", ZentoLanguage::ko), "Cancel");
    EXPECT_EQ(store.resolve(std::nullopt, "Cancel", "Vazgeç", ZentoLanguage::en), "Cancel");
    // string() treats a key no pack knows as resolve does a missing one: the English text still
    // finds the German entry.
    EXPECT_EQ(store.string("unknown.key", "Cancel", "Vazgeç", ZentoLanguage::de), "Abbrechen");
}

TEST_F(PackFolders, CustomPackOverridesEveryLanguage) {
    writePack(extraFolder() / "de.json", {{"Cancel", "Abbrechen"}});
    auto store = makeStore();
    // A flat object of texts is accepted as a custom pack. Its names may be English texts
    // ("Cancel") or keys ("app.ok").
    writeFile(root() / "custom.json", R"({"Cancel": "Stop!", "Save": "", "app.ok": "Fine"})");
    store.loadJSONPack(root() / "custom.json");
    for (ZentoLanguage language : {ZentoLanguage::en, ZentoLanguage::tr, ZentoLanguage::de}) {
        EXPECT_EQ(store.resolve(std::nullopt, "Cancel", "Vazgeç", language), "Stop!") << language;
        // The empty override for "Save" counts as absent, so each language gives its usual answer:
        // "Kaydet" in Turkish, and "Save" in English and in German, whose pack lacks the entry.
        EXPECT_EQ(store.resolve(std::nullopt, "Save", "Kaydet", language),
                  language == ZentoLanguage::tr ? "Kaydet" : "Save")
            << language;
    }
    EXPECT_EQ(store.resolve("app.ok", "OK", "Tamam", ZentoLanguage::en), "Fine");

    // Failed loads keep the previous overrides.
    EXPECT_THROW(store.loadJSONPack(root() / "missing.json"), std::filesystem::filesystem_error);
    writeFile(root() / "broken.json", R"({"strings": {"Cancel": 12}})");
    // Three kinds of failure follow, told apart by type: content of the wrong shape, bytes that do
    // not decompress, and bytes that decompress to something other than JSON. The file extension
    // decides whether decompression is tried.
    EXPECT_THROW(store.loadJSONPack(root() / "broken.json"), zentokit::ZentoLocalizationPackError);
    writeFile(root() / "custom.json.lzfse", "bvx2....");
    EXPECT_THROW(store.loadJSONPack(root() / "custom.json.lzfse"), platform::lzfse::DecompressionError);
    writeFile(root() / "text.json.lzfse", zentotest::lzfse::compress("not JSON at all"));
    EXPECT_THROW(store.loadJSONPack(root() / "text.json.lzfse"), zentokit::ZentoLocalizationPackError);
    EXPECT_EQ(store.resolve(std::nullopt, "Cancel", "Vazgeç", ZentoLanguage::en), "Stop!");

    // A full pack contributes its strings only.
    writePack(root() / "pack.json", {{"Cancel", "From pack"}}, {{"{0} left", "never {0}"}});
    store.loadJSONPack(root() / "pack.json");
    EXPECT_EQ(store.resolve(std::nullopt, "Cancel", "Vazgeç", ZentoLanguage::en), "From pack");

    // A compressed custom pack reads like a plain one, whatever the case of its extension.
    writeFile(root() / "custom.JSON.LZFSE", zentotest::lzfse::compress(R"({"Cancel": "Compressed"})"));
    store.loadJSONPack(root() / "custom.JSON.LZFSE");
    EXPECT_EQ(store.resolve(std::nullopt, "Cancel", "Vazgeç", ZentoLanguage::en), "Compressed");

    // Overrides are kept apart from the catalogs, so clearing them brings back the German entry
    // without a reload.
    store.clearCustomPack();
    EXPECT_EQ(store.resolve(std::nullopt, "Cancel", "Vazgeç", ZentoLanguage::de), "Abbrechen");
}

// Folders are merged entry by entry, not pack by pack. "Cancel" is in three folders and the custom
// one wins, while "Quit" is only in the shared folder and is still found.
TEST_F(PackFolders, FolderPriorityAndParentCatalog) {
    writePack(bundleFolder() / "de.json", {{"Cancel", "Bundle"}, {"Open", "Öffnen"}});
    // The empty "Open" here must not hide "Öffnen" from the lower-priority bundle folder.
    writePack(customFolder() / "de.json", {{"Cancel", "Custom"}, {"Open", ""}});
    writePack(sharedFolder() / "de.json", {{"Cancel", "Shared"}, {"Quit", "Beenden"}});
    writePack(bundleFolder() / "pt-BR.json", {{"Cancel", "Cancelar"}});
    writePack(bundleFolder() / "pt-PT.json", {{"Save", "Guardar"}});
    auto store = makeStore();

    EXPECT_EQ(store.resolve(std::nullopt, "Cancel", "", ZentoLanguage::de), "Custom");
    EXPECT_EQ(store.resolve(std::nullopt, "Open", "", ZentoLanguage::de), "Öffnen");
    EXPECT_EQ(store.resolve(std::nullopt, "Quit", "", ZentoLanguage::de), "Beenden");
    EXPECT_EQ(store.resolve(std::nullopt, "Save", "", ZentoLanguage::ptPT), "Guardar");
    // European Portuguese falls back to the Brazilian catalog for entries it lacks. The next check
    // shows that this does not work the other way round: Brazilian gets the English text.
    EXPECT_EQ(store.resolve(std::nullopt, "Cancel", "", ZentoLanguage::ptPT), "Cancelar");
    EXPECT_EQ(store.resolve(std::nullopt, "Save", "", ZentoLanguage::ptBR), "Save");

    auto directories = store.candidateDirectories();
    // The list may be longer than four, but the highest priorities come first. ASSERT stops the
    // test before a shorter list is indexed.
    ASSERT_GE(directories.size(), 4u);
    EXPECT_EQ(directories[0], extraFolder());
    EXPECT_EQ(directories[1], customFolder());
    EXPECT_EQ(directories[2], bundleFolder());
    EXPECT_EQ(directories[3], sharedFolder());
}

TEST_F(PackFolders, ACompressedPackIsReadFirstAndACorruptOneFallsBackToThePlainFile) {
    using zentotest::lzfse::compress;
    // The pack leaves out "code" and "templates", which may be missing.
    const std::string german = nlohmann::json{{"strings", {{"Cancel", "Abbrechen (komprimiert)"}}}}.dump();
    writeFile(extraFolder() / "de.json.lzfse", compress(german));
    writePack(extraFolder() / "de.json", {{"Cancel", "Abbrechen"}, {"Open", "Öffnen"}});
    const std::string french = compress(nlohmann::json{{"Cancel", "Annuler (compressé)"}}.dump());
    writeFile(extraFolder() / "fr.json.lzfse", french.substr(0, french.size() - 10)); // cut short
    writePack(extraFolder() / "fr.json", {{"Cancel", "Annuler"}});
    // This one decompresses and parses, but it is an array. The fallback to the plain file
    // therefore also covers wrong content, not just damaged compression.
    writeFile(extraFolder() / "it.json.lzfse", compress("[\"not a pack\"]"));
    writePack(extraFolder() / "it.json", {{"Cancel", "Annulla"}});
    auto store = makeStore();
    EXPECT_EQ(store.resolve(std::nullopt, "Cancel", "", ZentoLanguage::de), "Abbrechen (komprimiert)");
    EXPECT_EQ(store.resolve(std::nullopt, "Open", "", ZentoLanguage::de), "Open"); // the plain file is not read
    EXPECT_EQ(store.resolve(std::nullopt, "Cancel", "", ZentoLanguage::fr), "Annuler");
    EXPECT_EQ(store.resolve(std::nullopt, "Cancel", "", ZentoLanguage::it), "Annulla");
}

TEST_F(PackFolders, CompressedPackThatFailsFallsBackToThePlainFile) {
    writeFile(extraFolder() / "de.json.lzfse", "not lzfse");
    writeFile(extraFolder() / "de.json", R"({"Cancel": "Abbrechen"})"); // a flat object is a pack too
    writePack(extraFolder() / "fr.json", nlohmann::json::object(), nlohmann::json::object());
    writeFile(extraFolder() / "it.json", R"({"strings": {"Cancel": 5}})");
    auto store = makeStore();
    EXPECT_EQ(store.resolve(std::nullopt, "Cancel", "", ZentoLanguage::de), "Abbrechen");
    EXPECT_TRUE(store.catalog(ZentoLanguage::fr)->isEmpty());
    // The same kind of content makes loadJSONPack throw. On the catalog path it leaves an empty
    // catalog, still reachable through a pointer, so one bad pack does not break lookups.
    EXPECT_TRUE(store.catalog(ZentoLanguage::it)->isEmpty());
}

TEST_F(PackFolders, APackThatIsNoRegularFileIsPassedOverAtOnce) {
    // mkfifo and create_symlink do not create parent folders, so the folder has to exist first.
    std::filesystem::create_directories(extraFolder());
    // Opening a FIFO for reading normally blocks until a writer appears, and none comes in this
    // test. A store that opened it like a plain file would hang here.
    ASSERT_EQ(::mkfifo((extraFolder() / "de.json.lzfse").c_str(), 0600), 0);
    writePack(extraFolder() / "de.json", {{"Cancel", "Abbrechen"}});
    // The link leads to a device that has no end, so reading "the whole file" would not finish.
    // The target of the link counts, not the link itself.
    std::filesystem::create_symlink("/dev/zero", extraFolder() / "fr.json");
    auto store = makeStore();
    EXPECT_EQ(store.resolve(std::nullopt, "Cancel", "", ZentoLanguage::de), "Abbrechen");
    EXPECT_EQ(store.resolve(std::nullopt, "Cancel", "", ZentoLanguage::fr), "Cancel");
    // Folder searches pass such an entry over, but a pack named by the caller is reported as an
    // error.
    EXPECT_THROW(store.loadJSONPack(extraFolder() / "fr.json"), std::filesystem::filesystem_error);
}

TEST_F(PackFolders, RegisteringAFolderOrReloadingReadsTheDiskAgain) {
    writePack(extraFolder() / "de.json", {{"Cancel", "Abbrechen"}});
    auto store = makeStore();
    EXPECT_EQ(store.resolve(std::nullopt, "Cancel", "", ZentoLanguage::de), "Abbrechen");

    writePack(root() / "newer/de.json", {{"Cancel", "Neu"}});
    // A newly registered folder goes to the front, ahead of the extra folder, and the cache is
    // emptied; "Neu" needs both.
    store.registerSearchDirectory(root() / "newer");
    EXPECT_EQ(store.resolve(std::nullopt, "Cancel", "", ZentoLanguage::de), "Neu");

    writePack(root() / "newer/de.json", {{"Cancel", "Neuer"}});
    EXPECT_EQ(store.resolve(std::nullopt, "Cancel", "", ZentoLanguage::de), "Neu"); // cached
    store.reloadCatalogs();
    EXPECT_EQ(store.resolve(std::nullopt, "Cancel", "", ZentoLanguage::de), "Neuer");

    // Registering a known folder again adds nothing but still empties the cache.
    writePack(root() / "newer/de.json", {{"Cancel", "Neuest"}});
    store.registerSearchDirectory(root() / "newer");
    // Index 1 shows the folder is listed once: a second copy at the front would push the extra
    // folder to index 2.
    EXPECT_EQ(store.candidateDirectories()[1], extraFolder());
    EXPECT_EQ(store.resolve(std::nullopt, "Cancel", "", ZentoLanguage::de), "Neuest");
}

TEST_F(PackFolders, ALoadThatOutlivesAReloadDoesNotCacheItsOutdatedCatalog) {
    // The load reads the shared folder's pack first, then blocks on a FIFO in the
    // higher-priority folder until the test has changed the pack and reloaded.
    writePack(sharedFolder() / "de.json", {{"Cancel", "Alt"}});
    std::filesystem::create_directories(extraFolder());
    const auto fifo = extraFolder() / "de.json.lzfse";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto store = makeStore();

    std::string seenByEarlyLoad;
    // The thread writes seenByEarlyLoad through a reference, so the test reads it only after
    // join().
    std::thread early([&] { seenByEarlyLoad = store.resolve(std::nullopt, "Cancel", "", ZentoLanguage::de); });
    int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC); // returns once the load has opened the FIFO
    ASSERT_GE(writer, 0);
    writePack(sharedFolder() / "de.json", {{"Cancel", "Neu"}});
    store.reloadCatalogs();
    ::close(writer);
    early.join();
    std::filesystem::remove(fifo);

    // The early call may still return the text it had read. What it must not do is store that
    // catalog, because the reload happened meanwhile: the next lookup has to read "Neu" from disk.
    EXPECT_EQ(seenByEarlyLoad, "Alt");
    EXPECT_EQ(store.resolve(std::nullopt, "Cancel", "", ZentoLanguage::de), "Neu");
}

TEST_F(PackFolders, ZentoTextUsesTheSharedStoreAndTheCurrentLanguage) {
    // The other locale variables are unset so that LANGUAGE alone decides. "de_DE" has a region,
    // yet it selects de.json.
    ScopedEnvironment language(Env{{"XDG_CONFIG_HOME", (root() / "config").string()},
                                   {"LANGUAGE", "de_DE"},
                                   {"LC_ALL", std::nullopt},
                                   {"LC_MESSAGES", std::nullopt},
                                   {"LANG", std::nullopt}});
    // zentoText takes no store argument, so the fixture's extra folder and bundle play no part.
    // The pack goes into the shared folder, which follows XDG_DATA_HOME.
    writePack(sharedFolder() / "de.json", {{"Cancel", "Abbrechen"}}, {{"{0} files copied", "{0} Dateien kopiert"}});
    EXPECT_EQ(zentokit::zentoText("Cancel", "Vazgeç"), "Abbrechen");
    // No exact entry exists for this text. The template captures "7" from the English argument;
    // the Turkish one is not used for matching.
    EXPECT_EQ(zentokit::zentoText("7 files copied", "7 dosya kopyalandı"), "7 Dateien kopiert");
    // A language passed in wins over the current one for this call only.
    EXPECT_EQ(zentokit::zentoText("Cancel", "Vazgeç", ZentoLanguage::tr), "Vazgeç");
    ZentoLanguage::setCurrent(ZentoLanguage::tr);
    EXPECT_EQ(zentokit::zentoText("Cancel", "Vazgeç"), "Vazgeç");
}

TEST_F(PackFolders, ChoosingALanguagePreloadsItsCatalog) {
    ScopedEnvironment language(Env{{"XDG_CONFIG_HOME", (root() / "config").string()}, {"LANGUAGE", "en"}});
    writePack(sharedFolder() / "ko.json", {{"Cancel", "취소"}});
    // The pack must be written before this call and the catalog must be loaded by the time it
    // returns, since the file is deleted on the next line.
    ZentoLanguage::setCurrent(ZentoLanguage::ko);
    std::filesystem::remove(sharedFolder() / "ko.json"); // only the preloaded catalog has it now
    EXPECT_EQ(zentokit::zentoText("Cancel", "Vazgeç"), "취소");
}
