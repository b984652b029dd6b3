#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ZentoKit/Localization/LoadedLanguageCatalog.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"

namespace platform {
class Bundle;
}

namespace zentokit {

// Owns the language packs: finds them on disk, merges them per language,
// caches one compiled catalog per language, and holds the custom overrides
// that replace any text in every language.
//
// Pack folders, highest priority first: the extra search folders (the most
// recently registered first), `customLanguagePacksDirectory()`, "Localizations"
// in the bundle's resources, `sharedSuiteLocalizationsDirectory()`, and in
// development builds "Resources/Localizations" in the source tree. In each
// folder "<code>.json.lzfse" is tried before "<code>.json"; a file that is
// missing or does not decode is skipped silently.
//
// Texts may be resolved on any thread. The lock guards the overrides, the cache
// and the folder list only; disk reads and template matching run outside it.
class ZentoLocalizationStore {
public:
    explicit ZentoLocalizationStore(std::vector<std::filesystem::path> searchDirectories = {});
    ZentoLocalizationStore(std::vector<std::filesystem::path> searchDirectories, const platform::Bundle& bundle);
    ZentoLocalizationStore(const ZentoLocalizationStore&) = delete;
    ZentoLocalizationStore& operator=(const ZentoLocalizationStore&) = delete;

    // The process-wide store that `zentoText` uses.
    static ZentoLocalizationStore& shared();

    // "Kelvane/Localizations" in the user's application-support folder, and
    // its "Custom" sub-folder.
    static std::filesystem::path sharedSuiteLocalizationsDirectory();
    static std::filesystem::path customLanguagePacksDirectory();

    // The text for a language: a non-empty override (by key, then by English
    // text) first; then the English text for English, the Turkish text (when
    // not empty) for Turkish, the language's catalog (and its parent's) for the
    // others; the English text last.
    std::string resolve(std::optional<std::string_view> key, std::string_view en, std::string_view tr,
                        ZentoLanguage language);
    std::string string(std::string_view key, std::string_view en, std::string_view tr, ZentoLanguage language) {
        return resolve(key, en, tr, language);
    }

    // Loads and caches a language's catalog ahead of its first text; nothing
    // for English and Turkish, whose texts are written at the call sites.
    void preloadIfNeeded(ZentoLanguage language);
    // Puts a folder in front of the extra search folders (once) and empties the cache.
    void registerSearchDirectory(const std::filesystem::path& directory);
    // Empties the cache, so that each language reads the disk again.
    void reloadCatalogs();

    // Makes a custom pack's strings the overrides (a flat object of strings, or
    // a pack whose "strings" are taken). Throws the read error
    // (std::filesystem::filesystem_error), the decompression error
    // (platform::lzfse::DecompressionError) or ZentoLocalizationPackError; a
    // failed load keeps the previous overrides.
    void loadJSONPack(const std::filesystem::path& file);
    void clearCustomPack();

    // The cached catalog of a language, loaded on a miss.
    std::shared_ptr<const LoadedLanguageCatalog> catalog(ZentoLanguage language);
    // The pack folders in priority order, highest first.
    std::vector<std::filesystem::path> candidateDirectories() const;

private:
    std::optional<std::string> overrideText(std::optional<std::string_view> key, std::string_view en) const;
    LoadedLanguageCatalog loadCatalogFromDisk(std::string_view code) const;

    const platform::Bundle& bundle_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::string> customOverrides_;
    std::unordered_map<std::string, std::shared_ptr<const LoadedLanguageCatalog>> loadedCatalogs_;
    std::vector<std::filesystem::path> extraSearchDirectories_;
    // Raised whenever the cache is emptied, so that a load that began before
    // does not store its outdated catalog afterwards.
    std::uint64_t generation_ = 0;
};

} // namespace zentokit
