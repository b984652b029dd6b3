#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/DistributedNotificationCenter.hpp"
#include "ZentoKit/System/ZentoSuiteApp.hpp"
#include "ZentoKit/System/ZentoSuiteCommandEnvelope.hpp"
#include "ZentoKit/System/ZentoSuiteCommandKind.hpp"
#include "ZentoKit/System/ZentoSuiteCommandResult.hpp"

namespace zentokit {

// Carries a command from one suite application to another of the same user:
// through the target's command-line tool for headless kinds that have a
// command-line form, otherwise as a command file ("<key>-cmd.json" in the
// commands folder) plus a distributed notification that wakes the target,
// which reads and deletes the file. Command files are the only coordination
// between processes: no locks, the last writer wins.
//
// A bus that listens must be owned by a std::shared_ptr; listeners hold it
// weakly and do nothing once it is gone.
class ZentoSuiteCommandBus : public std::enable_shared_from_this<ZentoSuiteCommandBus> {
public:
    static constexpr std::string_view commandNotificationPrefix = "com.kelvane.suite.command.";
    // The age limit of the listener's pickups.
    static constexpr double listenerMaxAgeSeconds = 25;
    // The listener's own pickup after it starts, for a command written before.
    static constexpr std::chrono::milliseconds firstPickupDelay{350};
    // The time limit of the tool run that `send` starts in the background.
    static constexpr double backgroundTimeoutSeconds = 45;

    // The bus on the user's folder (<application support>/Kelvane/SuiteTelemetry),
    // built on first use and never released.
    static const std::shared_ptr<ZentoSuiteCommandBus>& shared();

    // Command files go to <base>/Commands, or to the user's folder when no base
    // is given. Creates nothing on disk.
    explicit ZentoSuiteCommandBus(std::optional<std::filesystem::path> baseDirectory = std::nullopt);

    const std::filesystem::path& commandsDirectory() const { return commandsDirectory_; }
    std::filesystem::path commandFilePath(ZentoSuiteApp app) const;

    // "com.kelvane.suite.command." followed by the lowercased key.
    static std::string notificationName(ZentoSuiteApp app);

    // Writes the envelope as its target's command file (owner-only folder and
    // file, atomic replace); false on any failure, leaving an earlier file.
    bool enqueue(const ZentoSuiteCommandEnvelope& envelope) const;

    // Delivers one command and tells how it went; never throws. May be awaited
    // on any executor: the tool runs on a worker thread, the running check and
    // the launch happen on the main executor.
    asio::awaitable<ZentoSuiteCommandResult>
    execute(ZentoSuiteCommandKind kind, ZentoSuiteApp from, ZentoSuiteApp to, std::optional<std::int32_t> targetPID,
            std::optional<std::string> targetName, std::optional<std::string> payload, bool launchIfNeeded,
            bool bringToFront, std::vector<std::string> extraCLISearchDirectories, double timeoutSeconds);

    // Fire and forget, on the main executor: true when the command went out
    // (a background tool run started, the running target was told, or the
    // target was asked to launch).
    bool send(ZentoSuiteCommandKind kind, ZentoSuiteApp from, ZentoSuiteApp to, std::optional<std::int32_t> targetPID,
              std::optional<std::string> targetName, std::optional<std::string> payload, bool launchIfNeeded,
              bool bringToFront);

    // The pending command for `app` when its file passes the checks (a regular
    // file of at most 1 MiB, not a link, owned by this user, writable by no one
    // else), decodes,
    // names `app` as target and is at most `maxAgeSeconds` from `now` either
    // way. `consume` removes a file that passed the checks before decoding it.
    std::optional<ZentoSuiteCommandEnvelope> peekPendingCommand(ZentoSuiteApp app,
                                                                std::chrono::system_clock::time_point now,
                                                                double maxAgeSeconds) const;
    std::optional<ZentoSuiteCommandEnvelope> consumePendingCommand(ZentoSuiteApp app,
                                                                   std::chrono::system_clock::time_point now,
                                                                   double maxAgeSeconds) const;

    using CommandHandler = std::function<void(const ZentoSuiteCommandEnvelope&)>;
    // Hands each command for `app` to `handler` on the main executor, one
    // pickup per notification plus one 0.35 s after the call. The file is read
    // on a thread of its own, never on the main thread. Listening ends when the
    // returned observation goes away.
    platform::DistributedNotificationCenter::Observation startListening(ZentoSuiteApp app, CommandHandler handler);

    // Calls `handler` on the main executor whenever `app` says its data changed.
    platform::DistributedNotificationCenter::Observation observeDataChanged(ZentoSuiteApp app,
                                                                            std::function<void()> handler);

private:
    enum class Pickup { peek, consume };
    std::optional<ZentoSuiteCommandEnvelope> pendingCommand(ZentoSuiteApp app, std::chrono::system_clock::time_point now,
                                                            double maxAgeSeconds, Pickup pickup) const;

    // Not delivered: not running and not to be launched, not installed, or
    // the command file could not be written (also to a running target).
    enum class InterfaceDelivery { delivered, launched, notDelivered };
    // The main-executor part of delivering a kind that shows something.
    InterfaceDelivery deliverToInterface(const ZentoSuiteCommandEnvelope& envelope, bool activate,
                                         bool launchIfNeeded) const;

    std::filesystem::path commandsDirectory_;
};

} // namespace zentokit
