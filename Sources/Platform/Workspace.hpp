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
    // For an interpreter (python3, node, java ...), what it runs, as
    // `interpretedTarget` tells it from the process's command line and
    // working folder; none for other programs or when it cannot be told.
    std::optional<std::string> interpretedTarget;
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
    // named by a variable, a relative path, an interpreter running code given
    // on the line), never the shell or env itself.
    static std::optional<std::filesystem::path> program(const std::filesystem::path& desktopEntry);
    // For an entry whose program is an interpreter (`python3 app.py`, `java
    // -jar app.jar`): the script, archive or module it runs, which is what
    // tells its processes from the interpreter's others (relative paths are
    // taken against the entry's Path=; `program` names no program when it
    // cannot be told). None for other programs.
    static std::optional<std::string> interpretedTarget(const std::filesystem::path& desktopEntry);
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
