#include "ZentoKit/Cloud/ZentoAIModelCatalogStore.hpp"

#include "ZentoKit/Cloud/ZentoAIModelRegistry.hpp"

#include <string>

namespace zentokit {

namespace {

ZentoAIModelSyncMeta initialMeta() {
    // The built-in address, not the resolved one: nothing has been asked yet.
    return {std::nullopt, std::nullopt, std::nullopt, ZentoAIModelRegistry::defaultCatalogURL(), std::nullopt,
            ZentoAICatalogOrigin::bundled};
}

} // namespace

ZentoAIModelCatalogStore::ZentoAIModelCatalogStore(ZentoAIModelRegistry& registry)
    : document(ZentoAIModelRegistry::loadBundledFallback(), &objectWillChange),
      meta(initialMeta(), &objectWillChange), registry_(registry) {}

ZentoAIModelCatalogStore& ZentoAIModelCatalogStore::shared() {
    static ZentoAIModelCatalogStore* store = new ZentoAIModelCatalogStore(ZentoAIModelRegistry::shared());
    return *store;
}

asio::awaitable<void> ZentoAIModelCatalogStore::refresh(bool force, bool discoverLocal) {
    // Test and set within one turn of the main executor: of several calls
    // made while idle, only the first runs.
    if (isSyncing.get()) {
        co_return;
    }
    isSyncing = true;

    auto current = co_await registry_.loadCurrent();
    document = std::move(current.document);
    meta = std::move(current.meta);

    auto synced = co_await registry_.syncIfNeeded(force);
    document = std::move(synced.document);
    meta = std::move(synced.meta);

    if (discoverLocal) {
        discoveredLocalModels =
            co_await registry_.discoverLocalModels(std::string(ollamaBaseURL), std::string(lmStudioBaseURL));
    }
    isSyncing = false;
}

} // namespace zentokit
