/*
 * Finds the text for a key in a given language, drawing on custom overrides, the caller's own
 * English and Turkish, and pack files from several folders. Catalogs are loaded on first use,
 * merged across the folders and cached by language code. One mutex covers the overrides, the extra
 * folders, the cache and a generation counter, while pack files are read with it released. The
 * counter rises whenever the cache is cleared, which keeps a load that began earlier from being
 * cached afterwards.
 */
#include "ZentoKit/Localization/ZentoLocalizationStore.hpp"

#include "Platform/BuildInfo.hpp"
#include "Platform/Bundle.hpp"
#include "Platform/LZFSE.hpp"
#include "Platform/Paths.hpp"
#include "Platform/ReadFile.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoKit/Localization/ZentoLocalizationPack.hpp"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace zentokit {

namespace {

using Entries = std::map<std::string, std::string>;

constexpr std::string_view kCompressedExtension = ".lzfse";

// Only the last suffix counts: "de.json.lzfse" has the extension ".lzfse". Capitals are ignored.
bool isCompressed(const std::filesystem::path& file) {
    return platform::asciiLowercased(file.extension().string()) == kCompressedExtension;
}

// A pack file larger than this is not read.
constexpr std::uint64_t kMaxPackFileBytes = 16 * 1024 * 1024;

// The JSON text of a pack file, expanded when it is compressed. A pack that
// is not a regular file (a FIFO would block) or is too large is unreadable.
std::string readPackText(const std::filesystem::path& file) {
    auto stored = platform::readStoredFile(file, kMaxPackFileBytes);
    // readPackEntries turns this into an absent result; loadJSONPack lets it reach its caller.
    if (!stored.isRead()) throw std::filesystem::filesystem_error("cannot read", file, stored.error);
    return isCompressed(file) ? platform::lzfse::decompress(stored.bytes) : std::move(stored.bytes);
}

struct PackEntries {
    Entries strings;
    Entries templates;
};

// A file counts when it is a pack with strings or templates, or else a flat
// object of strings; anything else (missing, unreadable, corrupt) gives nothing.
std::optional<PackEntries> readPackEntries(const std::filesystem::path& file) {
    std::string text;
    try {
        text = readPackText(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // With the last argument false, malformed text gives a discarded value instead of an
    // exception.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) {
        return std::nullopt;
    }
    // The check for entries matters because a flat file such as {"Open": "Öffnen"} also decodes as
    // a pack, only an empty one. It then falls through to the flat decoder.
    if (auto pack = ZentoLocalizationPack::decoding(json); pack && !(pack->strings.empty() && pack->templates.empty())) {
        return PackEntries{std::move(pack->strings), std::move(pack->templates)};
    }
    if (auto flat = ZentoLocalizationPack::decodingFlat(json)) {
        return PackEntries{std::move(*flat), {}};
    }
    return std::nullopt;
}

// An empty value counts as untranslated, so it does not hide text already merged from a lower
// folder. The values are moved out of `from`, which should not be used afterwards.
void mergeNonEmpty(Entries& into, Entries& from) {
    for (auto& [key, value] : from) {
        if (!value.empty()) {
            into[key] = std::move(value);
        }
    }
}

} // namespace

ZentoLocalizationStore::ZentoLocalizationStore(std::vector<std::filesystem::path> searchDirectories)
    : ZentoLocalizationStore(std::move(searchDirectories), platform::Bundle::main()) {}

ZentoLocalizationStore::ZentoLocalizationStore(std::vector<std::filesystem::path> searchDirectories,
                                               const platform::Bundle& bundle)
    : bundle_(bundle), extraSearchDirectories_(std::move(searchDirectories)) {}

ZentoLocalizationStore& ZentoLocalizationStore::shared() {
    static ZentoLocalizationStore store;
    return store;
}

std::filesystem::path ZentoLocalizationStore::sharedSuiteLocalizationsDirectory() {
    return platform::Paths::applicationSupport() / "Kelvane" / "Localizations";
}

std::filesystem::path ZentoLocalizationStore::customLanguagePacksDirectory() {
    return sharedSuiteLocalizationsDirectory() / "Custom";
}

// The key is tried before the English text, and an empty override is passed over in favour of the
// next probe. The text is returned as a copy, since the map may be replaced once the lock is
// released.
std::optional<std::string> ZentoLocalizationStore::overrideText(std::optional<std::string_view> key,
                                                            std::string_view en) const {
    std::lock_guard lock(mutex_);
    if (customOverrides_.empty()) {
        return std::nullopt;
    }
    for (auto probe : {key, std::optional<std::string_view>(en)}) {
        if (!probe) {
            continue;
        }
        auto it = customOverrides_.find(std::string(*probe));
        if (it != customOverrides_.end() && !it->second.empty()) {
            return it->second;
        }
    }
    return std::nullopt;
}

// Overrides come first and apply to every language, English included. English and Turkish are then
// answered from the arguments without a catalog. For Traditional Chinese the order is its own
// catalog, the Simplified one, then English.
std::string ZentoLocalizationStore::resolve(std::optional<std::string_view> key, std::string_view en,
                                            std::string_view tr, ZentoLanguage language) {
    if (auto overridden = overrideText(key, en)) {
        return *overridden;
    }
    if (language == ZentoLanguage::en) {
        return std::string(en);
    }
    if (language == ZentoLanguage::tr) {
        // An empty Turkish text means there is no translation, so English is shown.
        return std::string(tr.empty() ? en : tr);
    }
    if (auto found = catalog(language)->lookup(key, en)) {
        return *found;
    }
    if (auto parent = language.fallbackParent()) {
        if (auto found = catalog(*parent)->lookup(key, en)) {
            return *found;
        }
    }
    return std::string(en);
}

// Called only to fill the cache; the returned catalog is dropped. English and Turkish are skipped
// because resolve() never asks for their catalogs.
void ZentoLocalizationStore::preloadIfNeeded(ZentoLanguage language) {
    if (language != ZentoLanguage::en && language != ZentoLanguage::tr) {
        catalog(language);
    }
}

// The newest folder goes to the front and so gets the highest priority. A folder already
// registered keeps its place, but the cache is still cleared, so its files are read again.
void ZentoLocalizationStore::registerSearchDirectory(const std::filesystem::path& directory) {
    std::lock_guard lock(mutex_);
    if (std::find(extraSearchDirectories_.begin(), extraSearchDirectories_.end(), directory) ==
        extraSearchDirectories_.end()) {
        extraSearchDirectories_.insert(extraSearchDirectories_.begin(), directory);
    }
    loadedCatalogs_.clear();
    ++generation_;
}

// Files are read again at the next lookup, not here. Custom overrides stay, and catalogs already
// handed out remain valid through their shared pointers.
void ZentoLocalizationStore::reloadCatalogs() {
    std::lock_guard lock(mutex_);
    loadedCatalogs_.clear();
    ++generation_;
}

// Accepts a flat map or a full pack, from which only the strings are taken. Malformed JSON becomes
// a discarded value that neither decoder accepts, so it ends in the same error. Everything that
// can fail on a bad file happens before the overrides are touched, so the previous ones survive.
void ZentoLocalizationStore::loadJSONPack(const std::filesystem::path& file) {
    auto json = nlohmann::json::parse(readPackText(file), nullptr, false);
    std::optional<Entries> strings = ZentoLocalizationPack::decodingFlat(json);
    if (!strings) {
        if (auto pack = ZentoLocalizationPack::decoding(json)) {
            strings = std::move(pack->strings);
        }
    }
    if (!strings) {
        throw ZentoLocalizationPackError(file);
    }
    // The new entries replace the old overrides as a whole; they are not merged.
    std::unordered_map<std::string, std::string> overrides(strings->begin(), strings->end());
    std::lock_guard lock(mutex_);
    customOverrides_ = std::move(overrides);
}

// The cached catalogs can stay, since overrides are kept apart from them and looked up first.
void ZentoLocalizationStore::clearCustomPack() {
    std::lock_guard lock(mutex_);
    customOverrides_.clear();
}

// The disk is read with the mutex released, so other lookups are not held up, and
// candidateDirectories() takes the same mutex itself. Two threads may therefore load the same
// language at once; each gets a complete catalog.
std::shared_ptr<const LoadedLanguageCatalog> ZentoLocalizationStore::catalog(ZentoLanguage language) {
    const std::string code(language.rawValue());
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (auto it = loadedCatalogs_.find(code); it != loadedCatalogs_.end()) {
            return it->second;
        }
        generation = generation_;
    }
    auto loaded = std::make_shared<const LoadedLanguageCatalog>(loadCatalogFromDisk(code));
    std::lock_guard lock(mutex_);
    // If the counter was 3 before the load and a reload has made it 4, the result may come from
    // old files or folders. This caller still gets it, but it is not cached, so the next call
    // reads again.
    if (generation_ == generation) {
        loadedCatalogs_[code] = loaded;
    }
    return loaded;
}

// Highest priority first: registered folders, custom packs, bundled resources, the shared folder,
// then the source tree. Folders need not exist, as a missing file simply adds nothing.
std::vector<std::filesystem::path> ZentoLocalizationStore::candidateDirectories() const {
    std::vector<std::filesystem::path> directories;
    {
        std::lock_guard lock(mutex_);
        directories = extraSearchDirectories_;
    }
    directories.push_back(customLanguagePacksDirectory());
    if (auto resources = bundle_.resourcesDirectory(); !resources.empty()) {
        directories.push_back(resources / "Localizations");
    }
    directories.push_back(sharedSuiteLocalizationsDirectory());
    // Packs being edited in the source tree; a release build never looks there.
    if (!platform::BuildInfo::isReleaseBuild() && !platform::BuildInfo::sourceDirectory().empty()) {
        directories.push_back(std::filesystem::path(platform::BuildInfo::sourceDirectory()) / "Resources" /
                              "Localizations");
    }
    return directories;
}

// Entries are merged key by key, so a custom pack may hold only the few texts it changes. When no
// folder has a file the catalog is empty, and it is cached like any other until the cache is
// cleared.
LoadedLanguageCatalog ZentoLocalizationStore::loadCatalogFromDisk(std::string_view code) const {
    Entries strings;
    Entries templates;
    const auto directories = candidateDirectories();
    // Lowest priority first, so that a higher folder's values replace a lower one's.
    for (auto directory = directories.rbegin(); directory != directories.rend(); ++directory) {
        // At most one file per folder is used: for "de", "de.json.lzfse" is tried first, and
        // "de.json" only when that one gives nothing.
        for (const char* extension : {".json.lzfse", ".json"}) {
            if (auto entries = readPackEntries(*directory / (std::string(code) + extension))) {
                mergeNonEmpty(strings, entries->strings);
                mergeNonEmpty(templates, entries->templates);
                break;
            }
        }
    }
    return LoadedLanguageCatalog(std::move(strings), templates);
}

} // namespace zentokit
