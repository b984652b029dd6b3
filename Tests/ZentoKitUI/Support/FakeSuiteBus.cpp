#include "ZentoKitUI/Support/FakeSuiteBus.hpp"

#include <memory>
#include <utility>

#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "Platform/MainExecutor.hpp"

namespace zentotest {

using zentokit::ZentoSuiteApp;
using zentokit::ZentoSuiteCommandKind;
using zentokit::ZentoSuiteCommandResult;

std::shared_ptr<FakeSuiteBus> FakeSuiteBus::withSiblings() {
    auto bus = std::make_shared<FakeSuiteBus>();
    bus->installed = {ZentoSuiteApp::zentoMerlo, ZentoSuiteApp::zentoDravo, ZentoSuiteApp::zentoThivo};
    return bus;
}

void FakeSuiteBus::releaseHeld(const ZentoSuiteCommandResult& result) {
    auto held = std::move(held_);
    held_.clear();
    for (auto& resume : held) {
        asio::post(platform::MainExecutor::shared().executor(), [resume, result] { resume(result); });
    }
}

asio::awaitable<ZentoSuiteCommandResult>
FakeSuiteBus::execute(ZentoSuiteCommandKind kind, ZentoSuiteApp from, ZentoSuiteApp to,
                      std::optional<std::int32_t> targetPID, std::optional<std::string> targetName,
                      std::optional<std::string> payload, bool launchIfNeeded, bool bringToFront,
                      std::vector<std::string> extraCLISearchDirectories, double timeoutSeconds) {
    const bool details = targetPID || targetName || payload || !extraCLISearchDirectories.empty();
    executed.push_back({kind, from, to, details, launchIfNeeded, bringToFront, timeoutSeconds});
    if (!holdExecutions) {
        co_return nextResult;
    }
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(ZentoSuiteCommandResult)>(
        [this](auto handler) {
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            held_.push_back([shared](ZentoSuiteCommandResult result) { std::move(*shared)(std::move(result)); });
        },
        asio::use_awaitable);
}

bool FakeSuiteBus::send(ZentoSuiteCommandKind kind, ZentoSuiteApp from, ZentoSuiteApp to,
                        std::optional<std::int32_t> targetPID, std::optional<std::string> targetName,
                        std::optional<std::string> payload, bool launchIfNeeded, bool bringToFront) {
    sent.push_back({kind, from, to, targetPID || targetName || payload, launchIfNeeded, bringToFront, 0});
    return sendSucceeds;
}

bool FakeSuiteBus::isCLIAvailable(ZentoSuiteApp app) {
    ++probes;
    return cliAvailable.count(app) > 0;
}

bool FakeSuiteBus::isInstalled(ZentoSuiteApp app) {
    ++probes;
    return installed.count(app) > 0;
}

bool FakeSuiteBus::launch(ZentoSuiteApp app) {
    launched.push_back(app);
    return installed.count(app) > 0;
}

} // namespace zentotest
