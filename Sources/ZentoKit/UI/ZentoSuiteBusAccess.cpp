/*
 * Gives the status views their route to the process-wide command bus and application table, and
 * runs headless commands for them. The live object only forwards calls. A headless command goes
 * through `execute` on whichever access it is given, is awaited on the main executor by
 * `ZentoUiTask`, and comes back to `done` through a post to the GUI thread.
 */
#include "ZentoKit/UI/ZentoSuiteBusAccess.hpp"

#include <utility>

#include "ZentoKit/System/ZentoSuiteCommandBus.hpp"
#include "ZentoKit/UI/ZentoUiTask.hpp"

namespace zentokit {

namespace {

class LiveSuiteBusAccess final : public ZentoSuiteBusAccess {
public:
    // A coroutine: its body starts when the awaitable is first awaited, not at the call. The
    // arguments are taken by value so that the coroutine frame owns them across suspensions.
    asio::awaitable<ZentoSuiteCommandResult> execute(ZentoSuiteCommandKind kind, ZentoSuiteApp from, ZentoSuiteApp to,
                                                     std::optional<std::int32_t> targetPID,
                                                     std::optional<std::string> targetName,
                                                     std::optional<std::string> payload, bool launchIfNeeded,
                                                     bool bringToFront, std::vector<std::string> extraCLISearchDirectories,
                                                     double timeoutSeconds) override {
        // The shared bus is never released, so its coroutine may outlive any caller.
        co_return co_await ZentoSuiteCommandBus::shared()->execute(
            kind, from, to, targetPID, std::move(targetName), std::move(payload), launchIfNeeded, bringToFront,
            std::move(extraCLISearchDirectories), timeoutSeconds);
    }

    bool send(ZentoSuiteCommandKind kind, ZentoSuiteApp from, ZentoSuiteApp to, std::optional<std::int32_t> targetPID,
              std::optional<std::string> targetName, std::optional<std::string> payload, bool launchIfNeeded,
              bool bringToFront) override {
        return ZentoSuiteCommandBus::shared()->send(kind, from, to, targetPID, std::move(targetName),
                                                    std::move(payload), launchIfNeeded, bringToFront);
    }

    // The `zentokit::` prefix is needed here and below: inside the class the bare name finds this
    // member, which would call itself without end.
    bool isCLIAvailable(ZentoSuiteApp app) override { return zentokit::isCLIAvailable(app); }
    bool isInstalled(ZentoSuiteApp app) override { return zentokit::isInstalled(app); }
    bool launch(ZentoSuiteApp app) override { return zentokit::launch(app); }
};

// What a headless command's task keeps alive until it has reported.
struct HeadlessCommandState {
    std::shared_ptr<ZentoSuiteBusAccess> bus;
    std::function<void(const ZentoSuiteCommandResult&)> done;
};

} // namespace

std::shared_ptr<ZentoSuiteBusAccess> ZentoSuiteBusAccess::live() {
    // Built on the first call and shared from then on; initialisation of a local static is
    // thread-safe.
    static const std::shared_ptr<ZentoSuiteBusAccess> access = std::make_shared<LiveSuiteBusAccess>();
    return access;
}

std::string ZentoSuiteBusAccess::rawValue(ZentoSuiteApp app) { return std::string(zentokit::rawValue(app)); }

// The install probe runs only when no command-line tool is found. Both go through the virtual
// calls, so a fake's answers count.
bool ZentoSuiteBusAccess::isAvailable(ZentoSuiteApp app) { return isCLIAvailable(app) || isInstalled(app); }

void zentoStartHeadlessCommand(std::shared_ptr<ZentoSuiteBusAccess> bus, ZentoSuiteCommandKind kind,
                               ZentoSuiteApp from, ZentoSuiteApp to,
                               std::function<void(const ZentoSuiteCommandResult&)> done) {
    // `bus` is copied, not moved, because the next statement still calls through it. The state
    // then keeps the access object alive while its `execute` coroutine may be suspended inside it.
    auto state = std::make_shared<HeadlessCommandState>(HeadlessCommandState{bus, std::move(done)});
    auto operation = bus->execute(kind, from, to, std::nullopt, std::nullopt, std::nullopt, false, false, {},
                                  zentoStatusViewCommandTimeoutSeconds);
    ZentoUiTask::start(state, std::move(operation),
                       [](HeadlessCommandState& s, ZentoUiOutcome<ZentoSuiteCommandResult> outcome) {
                           // The bus never throws; an escaped error is reported as a failure
                           // with no summary, which each view words as its own failure.
                           const ZentoSuiteCommandResult result =
                               outcome.value ? std::move(*outcome.value) : ZentoSuiteCommandResult{};
                           // An empty `done` is allowed; calling an empty `std::function` would
                           // throw.
                           if (s.done) {
                               s.done(result);
                           }
                       });
}

} // namespace zentokit
