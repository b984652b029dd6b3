#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform {

// One entry of the desktop's running applications: either a well-known
// session-bus name (D-Bus-activatable applications claim their id there) or a
// process of the current user, known by the program file it runs (as
// /proc/<pid>/exe names it, links resolved).
struct RunningApplication {
    std::optional<std::string> bundleIdentifier;
    std::optional<std::filesystem::path> executablePath;
    pid_t processID = 0;
};

// What the desktop tells about applications: which run, which are installed
// (desktop entries), and how to bring one up.
struct Workspace {
    // The bus names owned at the moment, then the live processes of this user.
    static std::vector<RunningApplication> runningApplications();

    // Raises a running application: a bus name gets org.freedesktop.Application
    // .Activate without waiting. A bare process has no way to be raised from
    // outside: false, as when the bus message could not be sent.
    static bool activate(const RunningApplication& application);

    // Where desktop entries are looked up, user's first: $XDG_DATA_HOME
    // (~/.local/share) then each $XDG_DATA_DIRS entry (/usr/local/share:/usr/share),
    // each followed by "applications".
    static std::vector<std::filesystem::path> applicationFolders();

    // The first existing entry named `fileName` in those folders.
    static std::optional<std::filesystem::path> desktopEntryPath(std::string_view fileName);

    // The program the entry's Exec= line really runs, as written there (a path
    // or a bare name to look up): through `env` (options, assignments, -S) and
    // `sh -c` or another shell's command line (assignments, `exec`). None when
    // that cannot be told from the line (a shell running a script, a program
    // named by a variable, a relative path), never the shell or env itself.
    static std::optional<std::filesystem::path> program(const std::filesystem::path& desktopEntry);
    // The folder of that program, when the line names it by an absolute path.
    static std::optional<std::filesystem::path> programFolder(const std::filesystem::path& desktopEntry);

    // Starts the entry with `gio launch <file>` (an argument vector, no shell)
    // and returns without waiting for it; true once the start was asked for.
    // Whether a new window takes the focus is the window manager's decision,
    // made on the startup-notification token the program inherits: with
    // `activate` false the program is started without ours, so it cannot
    // claim the focus on our behalf.
    static bool openApplication(const std::filesystem::path& desktopEntry, bool activate = true);
};

} // namespace platform
