#include "ZentoQuarnRuntime/ServersInstanceLock.hpp"

#include "Platform/ProcessSignals.hpp"
#include "ZentoQuarnCore/Models/ProductIdentity.hpp"

namespace zentoquarn {

std::filesystem::path ServersInstanceLock::lockFile() { return ProductIdentity::productFolder() / "instance.lock"; }

std::variant<platform::InstanceLock, platform::InstanceLock::Holder>
ServersInstanceLock::acquire(std::string_view program) {
    const std::filesystem::path file = lockFile();
    std::filesystem::create_directories(file.parent_path());
    if (auto lock = platform::InstanceLock::tryAcquire(file, program)) return std::move(*lock);
    return platform::InstanceLock::holder(file);
}

std::string ServersInstanceLock::alreadyRunningText(const platform::InstanceLock::Holder& holder) {
    const std::string who = holder.program == desktopProgram ? "The ZentoQuarn desktop application"
                                                              : "A ZentoQuarn host";
    const std::string process = holder.processId ? " (process " + std::to_string(*holder.processId) + ")" : "";
    return who + " is already running" + process + ".";
}

std::optional<ServersInstanceLock::ReloadAsked> ServersInstanceLock::askRunningServersToReload(std::string_view why) {
    const std::optional<platform::InstanceLock::Holder> holder = platform::InstanceLock::runningHolder(lockFile());
    if (!holder || !holder->processId) return std::nullopt;
    const std::string who = (holder->program == desktopProgram ? "the ZentoQuarn desktop application"
                                                               : "the running ZentoQuarn host") +
                            std::string(" (process ") + std::to_string(*holder->processId) + ")";
    if (const std::error_code error = platform::ProcessSignals::requestReload(*holder->processId)) {
        return ReloadAsked{false, "Could not tell " + who + " to reload (" + error.message() + "): " +
                                      std::string(why) + " once it reloads (SIGHUP) or restarts."};
    }
    return ReloadAsked{true, "Told " + who + " to reload: " + std::string(why) + " now."};
}

std::optional<std::string> ServersInstanceLock::holderNotWrittenText(const platform::InstanceLock& lock) {
    const auto& error = lock.holderNotWritten();
    if (!error) return std::nullopt;
    return "Could not write this process's id into " + lockFile().string() + " (" + error->message() +
           "); starting anyway, but a second start cannot name this process.";
}

} // namespace zentoquarn
