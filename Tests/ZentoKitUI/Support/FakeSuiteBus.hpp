#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ZentoKit/UI/ZentoSuiteBusAccess.hpp"

namespace zentotest {

// A suite bus for the status views: availability from two sets, every call
// recorded, `execute` answering with `nextResult` at once or, while
// `holdExecutions` is set, only when the test releases it.
class FakeSuiteBus final : public zentokit::ZentoSuiteBusAccess {
public:
    struct Call {
        zentokit::ZentoSuiteCommandKind kind;
        zentokit::ZentoSuiteApp from;
        zentokit::ZentoSuiteApp to;
        bool hasTargetDetails;  // a PID, name, payload or extra folder was passed
        bool launchIfNeeded;
        bool bringToFront;
        double timeoutSeconds;  // 0 for `send`
    };

    std::set<zentokit::ZentoSuiteApp> cliAvailable;
    std::set<zentokit::ZentoSuiteApp> installed;
    bool sendSucceeds = true;
    bool holdExecutions = false;
    zentokit::ZentoSuiteCommandResult nextResult;

    std::vector<Call> executed;
    std::vector<Call> sent;
    std::vector<zentokit::ZentoSuiteApp> launched;
    int probes = 0;

    // Everything available: ZentoMerlo, ZentoDravo and ZentoThivo installed.
    static std::shared_ptr<FakeSuiteBus> withSiblings();

    // Answers every held execution with `result` (on the main executor).
    void releaseHeld(const zentokit::ZentoSuiteCommandResult& result);
    std::size_t heldCount() const { return held_.size(); }

    asio::awaitable<zentokit::ZentoSuiteCommandResult>
    execute(zentokit::ZentoSuiteCommandKind kind, zentokit::ZentoSuiteApp from, zentokit::ZentoSuiteApp to,
            std::optional<std::int32_t> targetPID, std::optional<std::string> targetName,
            std::optional<std::string> payload, bool launchIfNeeded, bool bringToFront,
            std::vector<std::string> extraCLISearchDirectories, double timeoutSeconds) override;
    bool send(zentokit::ZentoSuiteCommandKind kind, zentokit::ZentoSuiteApp from, zentokit::ZentoSuiteApp to,
              std::optional<std::int32_t> targetPID, std::optional<std::string> targetName,
              std::optional<std::string> payload, bool launchIfNeeded, bool bringToFront) override;
    bool isCLIAvailable(zentokit::ZentoSuiteApp app) override;
    bool isInstalled(zentokit::ZentoSuiteApp app) override;
    bool launch(zentokit::ZentoSuiteApp app) override;

private:
    std::vector<std::function<void(zentokit::ZentoSuiteCommandResult)>> held_;
};

} // namespace zentotest
