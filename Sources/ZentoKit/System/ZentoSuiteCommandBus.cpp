#include "ZentoKit/System/ZentoSuiteCommandBus.hpp"

#include "Platform/AsTuple.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/MainExecutor.hpp"
#include "Platform/Paths.hpp"
#include "Platform/ReadFile.hpp"
#include "Platform/Workspace.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"
#include "ZentoKit/System/SuiteTasks.hpp"
#include "ZentoKit/System/ZentoSuiteCLIBridge.hpp"
#include "ZentoKit/System/ZentoSuiteTelemetryBus.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <nlohmann/json.hpp>

#include <cmath>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zentokit {

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

using Result = ZentoSuiteCommandResult;
using Transport = ZentoSuiteCommandTransport;

std::string name(ZentoSuiteApp app) { return std::string(rawValue(app)); }

Result invalidPID() {
    return Result{false, 2, "", "Invalid target PID.", Transport::unavailable(),
                  zentoText("Invalid target process ID.", "Geçersiz hedef süreç kimliği.")};
}

Result sentSilently(ZentoSuiteCommandKind kind, ZentoSuiteApp app) {
    return Result{true, 0, "", "", Transport::liveDaemonSilentIPC(),
                  zentoText("Sent " + std::string(rawValue(kind)) + " silently to running " + name(app) + ".",
                            name(app) + " arka plan işlemine sessizce iletildi.")};
}

Result enqueueFailed(ZentoSuiteApp app) {
    return Result{false, 1, "", "Failed to enqueue silent IPC command.", Transport::liveDaemonSilentIPC(),
                  zentoText("Failed to send command to " + name(app) + ".",
                            name(app) + " uygulamasına komut gönderilemedi.")};
}

Result noRoute(ZentoSuiteApp app) {
    return Result{false, 127, "", name(app) + " CLI is unavailable and " + name(app) + " is not running.",
                  Transport::unavailable(),
                  zentoText(name(app) + " CLI not found and app is not running in background.",
                            name(app) + " CLI bulunamadı ve arka planda çalışmıyor.")};
}

Result dispatched(ZentoSuiteCommandKind kind, ZentoSuiteApp app, Transport transport) {
    return Result{true, 0, "", "", std::move(transport),
                  zentoText("Dispatched " + std::string(rawValue(kind)) + " to " + name(app) + ".",
                            name(app) + " uygulamasına iletildi.")};
}

Result notInstalled(ZentoSuiteApp app) {
    return Result{false, 1, "", name(app) + " is not installed or unavailable.", Transport::unavailable(),
                  zentoText(name(app) + " is not installed.", name(app) + " kurulu değil.")};
}

ZentoSuiteCommandEnvelope makeEnvelope(ZentoSuiteCommandKind kind, ZentoSuiteApp from, ZentoSuiteApp to,
                                       std::optional<std::int32_t> targetPID, std::optional<std::string> targetName,
                                       std::optional<std::string> payload) {
    return ZentoSuiteCommandEnvelope{platform::UUID(),  std::chrono::system_clock::now(), from, to, kind, targetPID,
                                     std::move(targetName), std::move(payload)};
}

bool isInvalidPID(const std::optional<std::int32_t>& pid) { return pid && *pid <= 1; }

// Starts `envelope`'s tool run on a thread of its own and forgets it.
void runInBackground(ZentoSuiteCommandEnvelope envelope) {
    std::thread([envelope = std::move(envelope)] {
        asio::io_context context;
        asio::co_spawn(context,
                       ZentoSuiteCLIBridge::runCLI(envelope, {}, ZentoSuiteCommandBus::backgroundTimeoutSeconds),
                       asio::detached);
        context.run();
    }).detach();
}

} // namespace

const std::shared_ptr<ZentoSuiteCommandBus>& ZentoSuiteCommandBus::shared() {
    static const auto bus = std::make_shared<ZentoSuiteCommandBus>();
    return bus;
}

ZentoSuiteCommandBus::ZentoSuiteCommandBus(std::optional<std::filesystem::path> baseDirectory)
    : commandsDirectory_(
          baseDirectory.value_or(platform::Paths::applicationSupport() / "Kelvane" / "SuiteTelemetry") / "Commands") {}

std::filesystem::path ZentoSuiteCommandBus::commandFilePath(ZentoSuiteApp app) const {
    return commandsDirectory_ / (lowercasedKey(app) + "-cmd.json");
}

std::string ZentoSuiteCommandBus::notificationName(ZentoSuiteApp app) {
    return std::string(commandNotificationPrefix) + lowercasedKey(app);
}

bool ZentoSuiteCommandBus::enqueue(const ZentoSuiteCommandEnvelope& envelope) const {
    try {
        const std::string bytes = nlohmann::json(envelope).dump();
        const auto path = commandFilePath(envelope.targetApp);
        // A replaced file keeps its mode; one that is not ours alone goes first,
        // so the new command is never written with bits its reader refuses.
        struct stat existing {};
        if (::lstat(path.c_str(), &existing) == 0 &&
            (!S_ISREG(existing.st_mode) || (existing.st_mode & 07777) != kFileMode)) {
            std::filesystem::remove(path);
        }
        platform::writeFileAtomically(path, bytes, kFileMode, kFolderMode);
        return true;
    } catch (const std::exception&) {
        return false; // the bus reports write failures only as false
    }
}

std::optional<ZentoSuiteCommandEnvelope> ZentoSuiteCommandBus::pendingCommand(ZentoSuiteApp app,
                                                                              std::chrono::system_clock::time_point now,
                                                                              double maxAgeSeconds, Pickup pickup) const {
    const auto path = commandFilePath(app);
    // Bounded like the live-status files: a huge file, a FIFO or a device
    // under the name costs the reader nothing.
    const auto stored =
        platform::readStoredFile(path, ZentoSuiteTelemetryBus::maximumFileBytes, platform::FinalLink::refuse);
    // Missing, unreadable or foreign: no command, and the file is left alone.
    if (!stored.isRead() || !stored.isPrivateToThisUser()) return std::nullopt;
    const std::string& contents = stored.bytes;
    if (pickup == Pickup::consume) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    const auto json = nlohmann::json::parse(contents, nullptr, false);
    ZentoSuiteCommandEnvelope envelope;
    try {
        envelope = json.get<ZentoSuiteCommandEnvelope>();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    const double age = std::chrono::duration<double>(now - envelope.timestamp).count();
    if (envelope.targetApp != app || !(std::fabs(age) <= maxAgeSeconds)) return std::nullopt;
    return envelope;
}

std::optional<ZentoSuiteCommandEnvelope> ZentoSuiteCommandBus::peekPendingCommand(
    ZentoSuiteApp app, std::chrono::system_clock::time_point now, double maxAgeSeconds) const {
    return pendingCommand(app, now, maxAgeSeconds, Pickup::peek);
}

std::optional<ZentoSuiteCommandEnvelope> ZentoSuiteCommandBus::consumePendingCommand(
    ZentoSuiteApp app, std::chrono::system_clock::time_point now, double maxAgeSeconds) const {
    return pendingCommand(app, now, maxAgeSeconds, Pickup::consume);
}

ZentoSuiteCommandBus::InterfaceDelivery
ZentoSuiteCommandBus::deliverToInterface(const ZentoSuiteCommandEnvelope& envelope, bool activate,
                                         bool launchIfNeeded) const {
    const ZentoSuiteApp target = envelope.targetApp;
    if (isRunning(target)) {
        if (!enqueue(envelope)) return InterfaceDelivery::notDelivered;
        platform::DistributedNotificationCenter::post(notificationName(target));
        if (activate) launch(target);
        return InterfaceDelivery::delivered;
    }
    if (!launchIfNeeded || !isInstalled(target)) return InterfaceDelivery::notDelivered;
    if (!enqueue(envelope)) return InterfaceDelivery::notDelivered;
    const auto installed = installedURL(target);
    if (!installed) return InterfaceDelivery::notDelivered;
    // No notification: the started target finds the file in its first pickup.
    platform::Workspace::openApplication(*installed, activate);
    return InterfaceDelivery::launched;
}

asio::awaitable<ZentoSuiteCommandResult>
ZentoSuiteCommandBus::execute(ZentoSuiteCommandKind kind, ZentoSuiteApp from, ZentoSuiteApp to,
                              std::optional<std::int32_t> targetPID, std::optional<std::string> targetName,
                              std::optional<std::string> payload, bool launchIfNeeded, bool bringToFront,
                              std::vector<std::string> extraCLISearchDirectories, double timeoutSeconds) {
    if (isInvalidPID(targetPID)) co_return invalidPID();
    const auto envelope = makeEnvelope(kind, from, to, targetPID, std::move(targetName), std::move(payload));

    if (isHeadlessFeature(kind)) {
        auto ran = co_await ZentoSuiteCLIBridge::runCLI(envelope, std::move(extraCLISearchDirectories), timeoutSeconds);
        if (ran) co_return std::move(*ran);
        auto runningCheck = [to] { return isRunning(to); };
        const bool running = co_await suite::onMainExecutor(std::move(runningCheck));
        // A headless command never launches nor raises its target.
        if (!running) co_return noRoute(to);
        if (!enqueue(envelope)) co_return enqueueFailed(to);
        platform::DistributedNotificationCenter::post(notificationName(to));
        co_return sentSilently(kind, to);
    }

    const bool activate = executionStyle(kind) == ZentoSuiteCommandExecutionStyle::openUI && bringToFront;
    auto delivery = [this, envelope, activate, launchIfNeeded] {
        return deliverToInterface(envelope, activate, launchIfNeeded);
    };
    switch (co_await suite::onMainExecutor(std::move(delivery))) {
    case InterfaceDelivery::delivered:
        co_return dispatched(kind, to, Transport::liveDaemonSilentIPC());
    case InterfaceDelivery::launched:
        co_return dispatched(kind, to, Transport::guiLaunch());
    case InterfaceDelivery::notDelivered:
        break;
    }
    co_return notInstalled(to);
}

bool ZentoSuiteCommandBus::send(ZentoSuiteCommandKind kind, ZentoSuiteApp from, ZentoSuiteApp to,
                                std::optional<std::int32_t> targetPID, std::optional<std::string> targetName,
                                std::optional<std::string> payload, bool launchIfNeeded, bool bringToFront) {
    if (isInvalidPID(targetPID)) return false;
    auto envelope = makeEnvelope(kind, from, to, targetPID, std::move(targetName), std::move(payload));

    if (isHeadlessFeature(kind)) {
        // The gate asks the addressed application for a tool; the background
        // run then looks up the tool of the kind's own application and does
        // nothing when that one is missing.
        if (ZentoSuiteCLIBridge::invocation(envelope) && isCLIAvailable(to)) {
            runInBackground(std::move(envelope));
            return true;
        }
        if (!isRunning(to) || !enqueue(envelope)) return false;
        platform::DistributedNotificationCenter::post(notificationName(to));
        return true;
    }
    const bool activate = executionStyle(kind) == ZentoSuiteCommandExecutionStyle::openUI && bringToFront;
    const auto delivery = deliverToInterface(envelope, activate, launchIfNeeded);
    return delivery == InterfaceDelivery::delivered || delivery == InterfaceDelivery::launched;
}

platform::DistributedNotificationCenter::Observation ZentoSuiteCommandBus::startListening(ZentoSuiteApp app,
                                                                                          CommandHandler handler) {
    auto shared = std::make_shared<CommandHandler>(std::move(handler));
    const std::weak_ptr<ZentoSuiteCommandBus> weakBus = weak_from_this();
    // The file is read and removed on a thread of its own: whatever lies under
    // its name never holds up the main thread, which only runs the handler.
    auto pickup = [weakBus, app, shared] {
        std::thread([weakBus, app, shared] {
            const auto bus = weakBus.lock();
            if (!bus) return;
            auto envelope = bus->consumePendingCommand(app, std::chrono::system_clock::now(), listenerMaxAgeSeconds);
            if (!envelope) return;
            platform::MainExecutor::shared().post([shared, envelope = std::move(*envelope)] { (*shared)(envelope); });
        }).detach();
    };
    auto observation = platform::DistributedNotificationCenter::observe(
        notificationName(app), [pickup](const platform::DistributedNotificationCenter::Notification&) { pickup(); });

    // A command written before we listened (by a sender that launched us) has
    // no notification left to wake us: look once, shortly after starting.
    auto firstPickup = [pickup]() -> asio::awaitable<void> {
        asio::steady_timer timer(platform::MainExecutor::shared().executor(), firstPickupDelay);
        co_await timer.async_wait(platform::kAsTuple);
        pickup();
    };
    asio::co_spawn(platform::MainExecutor::shared().executor(), std::move(firstPickup), asio::detached);
    return observation;
}

platform::DistributedNotificationCenter::Observation
ZentoSuiteCommandBus::observeDataChanged(ZentoSuiteApp app, std::function<void()> handler) {
    auto shared = std::make_shared<std::function<void()>>(std::move(handler));
    return platform::DistributedNotificationCenter::observe(
        ZentoSuiteCLIBridge::dataChangedNotificationName(app),
        [shared](const platform::DistributedNotificationCenter::Notification&) {
            platform::MainExecutor::shared().post([shared] { (*shared)(); });
        });
}

} // namespace zentokit
