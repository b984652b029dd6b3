#pragma once

#include "ZentoKit/Cloud/ZentoAIDiscoveredLocalModel.hpp"
#include "ZentoKit/Cloud/ZentoAIModelCatalogDocument.hpp"
#include "ZentoKit/Cloud/ZentoAIModelSyncMeta.hpp"
#include "ZentoKit/Utilities/Published.hpp"

#include <asio/awaitable.hpp>

#include <string_view>
#include <vector>

namespace zentokit {

class ZentoAIModelRegistry;

// The three catalog values together, for hosts that want them as one value.
struct ZentoAIModelCatalogSnapshot {
    ZentoAIModelCatalogDocument document;
    ZentoAIModelSyncMeta meta;
    std::vector<ZentoAIDiscoveredLocalModel> discoveredLocalModels;

    bool operator==(const ZentoAIModelCatalogSnapshot&) const = default;
};

// The AI model catalog for user interfaces, confined to the main executor
// (`platform::MainExecutor`): `refresh` is spawned there and suspends only
// while the registry works; every published change happens there.
class ZentoAIModelCatalogStore {
public:
    static constexpr std::string_view ollamaBaseURL = "http://127.0.0.1:11434";
    static constexpr std::string_view lmStudioBaseURL = "http://127.0.0.1:1234/v1";

    // Shows the built-in catalog at once, before any refresh.
    explicit ZentoAIModelCatalogStore(ZentoAIModelRegistry& registry);
    ZentoAIModelCatalogStore(const ZentoAIModelCatalogStore&) = delete;
    ZentoAIModelCatalogStore& operator=(const ZentoAIModelCatalogStore&) = delete;

    // The process-wide store over `ZentoAIModelRegistry::shared()`, made on
    // first use (on the main executor); it lives until the process ends.
    static ZentoAIModelCatalogStore& shared();

    // Sent before any published property below changes.
    ObjectWillChange objectWillChange;

    Published<ZentoAIModelCatalogDocument> document;
    Published<ZentoAIModelSyncMeta> meta;
    Published<std::vector<ZentoAIDiscoveredLocalModel>> discoveredLocalModels{{}, &objectWillChange};
    Published<bool> isSyncing{false, &objectWillChange};

    // Publishes the local catalog, then the synchronized one, then (when
    // `discoverLocal`) the models of the local runtimes. Returns at once while
    // another refresh runs; never fails.
    asio::awaitable<void> refresh(bool force, bool discoverLocal);

private:
    ZentoAIModelRegistry& registry_;
};

} // namespace zentokit
