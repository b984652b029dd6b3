#pragma once

#include "Platform/InstanceLock.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zentoquarn {

// The servers of one user's registry run in one process at a time: the
// headless host or the desktop application. Both take this lock before they
// start a server, so a second start says who runs instead of finding every
// port taken.
struct ServersInstanceLock {
    static constexpr std::string_view hostProgram = "zentoquarn-host";
    static constexpr std::string_view desktopProgram = "zentoquarn-desktop";

    // "<product folder>/instance.lock".
    static std::filesystem::path lockFile();
    // The lock for `program` (one of the two names above), or who holds it.
    // Throws std::filesystem::filesystem_error when the lock file cannot be
    // made or locked at all.
    static std::variant<platform::InstanceLock, platform::InstanceLock::Holder> acquire(std::string_view program);
    // "A ZentoQuarn host is already running (process 1234)." or the same
    // for the desktop application.
    static std::string alreadyRunningText(const platform::InstanceLock::Holder& holder);
    // What to tell the user when the lock holds but the process id could not
    // be written into it (a full disk): the start goes on, and a second
    // start cannot name this one. Absent when it was written.
    static std::optional<std::string> holderNotWrittenText(const platform::InstanceLock& lock);

    // Asks the host or desktop application that holds the lock now to reload
    // (SIGHUP), for a change outside its files, whether or not a session bus
    // could carry it; `why` says what the reload brings ("its redirects
    // follow the bridge"). Absent when no such program runs.
    struct ReloadAsked {
        bool delivered = false;
        // "Told the running ZentoQuarn host (process 1234) to reload: ...",
        // or why it could not be told and what to do.
        std::string text;
    };
    static std::optional<ReloadAsked> askRunningServersToReload(std::string_view why);
};

} // namespace zentoquarn
