#pragma once

#include <vector>

#include <asio/awaitable.hpp>

#include <QObject>

#include "ZentoKit/Cloud/ZentoAIDiscoveredLocalModel.hpp"
#include "ZentoKit/Cloud/ZentoAIModelCatalogDocument.hpp"

namespace zentokit {

// What the AI settings card sees of the model catalog store: the document,
// the models the local runtimes reported and the sync flag, a `changed()`
// signal on the GUI thread after they change, and the refresh.
// `ZentoAIModelCatalogStoreAdapter` binds the kit's store; tests put a fake
// in place. Keep it in a std::shared_ptr: the card's refresh task holds it.
class ZentoAICatalogStoreAdapter : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual const ZentoAIModelCatalogDocument& document() const = 0;
    virtual const std::vector<ZentoAIDiscoveredLocalModel>& discoveredLocalModels() const = 0;
    virtual bool isSyncing() const = 0;

    // Runs on the kit's main executor; returns at once while a refresh runs.
    virtual asio::awaitable<void> refresh(bool force, bool discoverLocal) = 0;

signals:
    void changed();
};

} // namespace zentokit
