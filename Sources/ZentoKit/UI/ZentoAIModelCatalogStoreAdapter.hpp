#pragma once

#include <memory>

#include "ZentoKit/UI/ZentoAICatalogStoreAdapter.hpp"
#include "ZentoKit/Utilities/Published.hpp"

namespace zentokit {

class ZentoAIModelCatalogStore;

// The AI settings card's binding to the kit's model catalog store. The store
// announces a change before it stores the value, so `changed()` is sent from
// the next event-loop turn, once for any number of changes made in between.
// Use it on the GUI thread, which runs the kit's main executor; the store must
// outlive the adapter.
class ZentoAIModelCatalogStoreAdapter final : public ZentoAICatalogStoreAdapter {
    Q_OBJECT

public:
    explicit ZentoAIModelCatalogStoreAdapter(ZentoAIModelCatalogStore& store, QObject* parent = nullptr);
    ~ZentoAIModelCatalogStoreAdapter() override;

    // An adapter of the process-wide store.
    static std::shared_ptr<ZentoAIModelCatalogStoreAdapter> makeShared();

    const ZentoAIModelCatalogDocument& document() const override;
    const std::vector<ZentoAIDiscoveredLocalModel>& discoveredLocalModels() const override;
    bool isSyncing() const override;
    asio::awaitable<void> refresh(bool force, bool discoverLocal) override;

private:
    void scheduleChanged();

    ZentoAIModelCatalogStore& store_;
    Subscription subscription_;
    bool changePending_ = false;
};

} // namespace zentokit
