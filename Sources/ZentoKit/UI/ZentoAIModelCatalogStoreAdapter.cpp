#include "ZentoKit/UI/ZentoAIModelCatalogStoreAdapter.hpp"

#include "ZentoKit/UI/ZentoQueuedChange.hpp"

#include "ZentoKit/Cloud/ZentoAIModelCatalogStore.hpp"

namespace zentokit {

ZentoAIModelCatalogStoreAdapter::ZentoAIModelCatalogStoreAdapter(ZentoAIModelCatalogStore& store, QObject* parent)
    : ZentoAICatalogStoreAdapter(parent), store_(store) {
    subscription_ = store_.objectWillChange.subscribe([this] { scheduleChanged(); });
}

ZentoAIModelCatalogStoreAdapter::~ZentoAIModelCatalogStoreAdapter() { subscription_.cancel(); }

std::shared_ptr<ZentoAIModelCatalogStoreAdapter> ZentoAIModelCatalogStoreAdapter::makeShared() {
    return std::make_shared<ZentoAIModelCatalogStoreAdapter>(ZentoAIModelCatalogStore::shared());
}

void ZentoAIModelCatalogStoreAdapter::scheduleChanged() {
    zentoEmitChangeOnceQueued(this, changePending_, [this] { emit changed(); });
}

const ZentoAIModelCatalogDocument& ZentoAIModelCatalogStoreAdapter::document() const { return store_.document.get(); }

const std::vector<ZentoAIDiscoveredLocalModel>& ZentoAIModelCatalogStoreAdapter::discoveredLocalModels() const {
    return store_.discoveredLocalModels.get();
}

bool ZentoAIModelCatalogStoreAdapter::isSyncing() const { return store_.isSyncing.get(); }

asio::awaitable<void> ZentoAIModelCatalogStoreAdapter::refresh(bool force, bool discoverLocal) {
    co_await store_.refresh(force, discoverLocal);
}

} // namespace zentokit
