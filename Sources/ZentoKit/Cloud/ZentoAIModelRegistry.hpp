#pragma once

#include "Platform/ServerRuntime.hpp"
#include "ZentoKit/Cloud/ZentoAIDiscoveredLocalModel.hpp"
#include "ZentoKit/Cloud/ZentoAIModelCatalogDocument.hpp"
#include "ZentoKit/Cloud/ZentoAIModelSyncMeta.hpp"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class HTTPClient;
}

namespace zentokit {

// Keeps the kit's AI model catalog available at all times: the last accepted
// download cached in "models.json" (bytes as received) with "sync-meta.json"
// beside it, else the built-in copy, else an empty document. Asks the maker's
// web site again at most once per time-to-live, with the cached entity tag.
//
// Operations are serialized on a strand of the registry's own thread; a wait
// for the network does not hold the strand, so other operations (another sync
// among them) run meanwhile. No operation ever fails: failures answer with the
// current catalog.
class ZentoAIModelRegistry {
public:
    struct Current {
        ZentoAIModelCatalogDocument document;
        ZentoAIModelSyncMeta meta;
    };
    struct SyncResult {
        ZentoAIModelCatalogDocument document;
        ZentoAIModelSyncMeta meta;
        bool updated = false; // a new catalog was accepted
    };

    static constexpr std::string_view catalogURLDefaultsKey = "com.kelvane.aiModelsURL";
    static constexpr std::string_view catalogURLEnvironmentVariable = "KELVANE_AI_MODELS_URL";
    static constexpr std::string_view bundledResourceName = "ai-models-default";
    static constexpr std::string_view modelsFileName = "models.json";
    static constexpr std::string_view metaFileName = "sync-meta.json";
    // A download, or a cached or built-in catalog, longer than this counts as unusable.
    static constexpr std::size_t maxCatalogBytes = 32 * 1024 * 1024;
    // A cached "sync-meta.json" longer than this counts as missing.
    static constexpr std::size_t maxMetaBytes = 1024 * 1024;
    static constexpr std::chrono::seconds requestTimeout{8};
    // The shortest time between two answered checks, whatever the catalog's ttl.
    static constexpr std::int64_t minimumTTLSeconds = 300;

    // The built-in catalog address (a setting of the build).
    static std::string defaultCatalogURL();

    // The process-wide registry: default folder, no override, the shared HTTP client.
    static ZentoAIModelRegistry& shared();

    // `cacheDirectory` absent: `<application support>/Kelvane/AI`. Creates
    // nothing. `bundledFallback` stands in for `loadBundledFallback()` (tests).
    ZentoAIModelRegistry(std::optional<std::filesystem::path> cacheDirectory,
                         std::optional<std::string> remoteURLOverride, platform::HTTPClient& session,
                         std::function<ZentoAIModelCatalogDocument()> bundledFallback = {});
    ~ZentoAIModelRegistry();
    ZentoAIModelRegistry(const ZentoAIModelRegistry&) = delete;
    ZentoAIModelRegistry& operator=(const ZentoAIModelRegistry&) = delete;

    const std::filesystem::path& cacheDirectory() const { return cacheDirectory_; }
    const std::optional<std::string>& remoteURLOverride() const { return remoteURLOverride_; }
    std::filesystem::path modelsFileURL() const { return cacheDirectory_ / modelsFileName; }
    std::filesystem::path metaFileURL() const { return cacheDirectory_ / metaFileName; }

    // The first non-blank of the override, $KELVANE_AI_MODELS_URL and the
    // user default, trimmed; else the default. Read anew on every call.
    static std::string resolvedCatalogURL(const std::optional<std::string>& override);
    // The kit's resource "ai-models-default.json", else the empty document.
    static ZentoAIModelCatalogDocument loadBundledFallback();
    // The same from the given file (absent: none); the empty document when it
    // cannot be read or decoded.
    static ZentoAIModelCatalogDocument loadBundledFallback(const std::optional<std::filesystem::path>& file);

    // The current catalog, from memory, the cache files or the fallback.
    asio::awaitable<Current> loadCurrent();
    // Asks the web site when the last answered check is older than the
    // catalog's time-to-live (at least 300 s), or always when `force`.
    asio::awaitable<SyncResult> syncIfNeeded(bool force);
    // The models installed in a local Ollama and LM Studio, Ollama's first.
    asio::awaitable<std::vector<ZentoAIDiscoveredLocalModel>> discoverLocalModels(std::string ollamaBaseURL,
                                                                                  std::string lmStudioBaseURL);

private:
    Current loadCurrentOnStrand();
    asio::awaitable<SyncResult> syncOnStrand(bool force);
    asio::awaitable<std::vector<ZentoAIDiscoveredLocalModel>> discoverOnStrand(std::string ollamaBaseURL,
                                                                               std::string lmStudioBaseURL);
    void persistMeta(const ZentoAIModelSyncMeta& meta);
    void persistAtomic(std::string_view data, const std::filesystem::path& target);

    std::filesystem::path cacheDirectory_;
    std::optional<std::string> remoteURLOverride_;
    platform::HTTPClient& session_;
    std::function<ZentoAIModelCatalogDocument()> bundledFallback_;
    std::optional<ZentoAIModelCatalogDocument> inMemoryDocument_;
    std::optional<ZentoAIModelSyncMeta> inMemoryMeta_;

    platform::ServerRuntime runtime_;
    platform::ServerRuntime::Strand strand_;
};

} // namespace zentokit
