#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "ZentoKit/System/ZentoSuiteApp.hpp"
#include "ZentoKit/System/ZentoSuiteCommandKind.hpp"
#include "ZentoKit/System/ZentoSuiteCommandResult.hpp"

namespace zentokit {

// What the suite status views use of the suite bus: the command bus's two
// delivery calls and the application table's probes. `live()` is the real
// bus and table; tests give the views a fake. Every call is made on the GUI
// thread, which is the kit's main executor in a Qt program.
class ZentoSuiteBusAccess {
public:
    virtual ~ZentoSuiteBusAccess() = default;

    // The process-wide access to ZentoSuiteCommandBus::shared() and the
    // application table.
    static std::shared_ptr<ZentoSuiteBusAccess> live();

    virtual asio::awaitable<ZentoSuiteCommandResult>
    execute(ZentoSuiteCommandKind kind, ZentoSuiteApp from, ZentoSuiteApp to, std::optional<std::int32_t> targetPID,
            std::optional<std::string> targetName, std::optional<std::string> payload, bool launchIfNeeded,
            bool bringToFront, std::vector<std::string> extraCLISearchDirectories, double timeoutSeconds) = 0;
    virtual bool send(ZentoSuiteCommandKind kind, ZentoSuiteApp from, ZentoSuiteApp to,
                      std::optional<std::int32_t> targetPID, std::optional<std::string> targetName,
                      std::optional<std::string> payload, bool launchIfNeeded, bool bringToFront) = 0;

    virtual bool isCLIAvailable(ZentoSuiteApp app) = 0;
    virtual bool isInstalled(ZentoSuiteApp app) = 0;
    virtual bool launch(ZentoSuiteApp app) = 0;
    // The display name ("ZentoMerlo").
    virtual std::string rawValue(ZentoSuiteApp app);

    // Found as a command-line tool or installed; probed afresh on every call.
    bool isAvailable(ZentoSuiteApp app);
};

// The time limit the status views give a headless command.
inline constexpr double zentoStatusViewCommandTimeoutSeconds = 45;

// Runs a headless kind on `to` through `bus` (no PID, name or payload, no
// launch, nothing brought to the front, no extra folders) and hands the result
// to `done` on the GUI thread. The task keeps the bus and `done` alive and is
// never cancelled: it finishes after the view that started it has gone.
void zentoStartHeadlessCommand(std::shared_ptr<ZentoSuiteBusAccess> bus, ZentoSuiteCommandKind kind,
                               ZentoSuiteApp from, ZentoSuiteApp to,
                               std::function<void(const ZentoSuiteCommandResult&)> done);

} // namespace zentokit
