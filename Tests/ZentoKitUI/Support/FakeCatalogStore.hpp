#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "ZentoKit/UI/ZentoAICatalogStoreAdapter.hpp"

namespace zentotest {

// A model catalog store for view tests and the gallery: values set by the
// test, refreshes recorded. A refresh yields to the executor once, as the
// network would, before it ends.
class FakeCatalogStore final : public zentokit::ZentoAICatalogStoreAdapter {
public:
    struct Refresh {
        bool force;
        bool discoverLocal;
        bool operator==(const Refresh&) const = default;
    };

    zentokit::ZentoAIModelCatalogDocument catalog;
    std::vector<zentokit::ZentoAIDiscoveredLocalModel> discovered;
    bool syncing = false;
    std::vector<Refresh> refreshes;
    // Called as a refresh starts, before it is recorded.
    std::function<void(Refresh)> onRefresh;

    void update(const std::function<void(FakeCatalogStore&)>& change) {
        change(*this);
        emit changed();
    }

    const zentokit::ZentoAIModelCatalogDocument& document() const override { return catalog; }
    const std::vector<zentokit::ZentoAIDiscoveredLocalModel>& discoveredLocalModels() const override {
        return discovered;
    }
    bool isSyncing() const override { return syncing; }

    asio::awaitable<void> refresh(bool force, bool discoverLocal) override {
        if (onRefresh) {
            onRefresh({force, discoverLocal});
        }
        refreshes.push_back({force, discoverLocal});
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    }
};

} // namespace zentotest
