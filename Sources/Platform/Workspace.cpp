#include "Platform/Workspace.hpp"

#include "Platform/Paths.hpp"
#include "Platform/SessionBus.hpp"
#include "Platform/Text.hpp"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

constexpr const char* kLauncher = "gio";
constexpr std::string_view kDefaultDataDirs = "/usr/local/share:/usr/share";

// A live (not zombie) process: the state in /proc/<pid>/stat follows the
// last ")", since the command name before it may hold blanks or parentheses.
bool isLiveProcess(const std::string& folder) {
    std::ifstream file(folder + "/stat");
    std::string line;
    if (!file || !std::getline(file, line)) return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

std::vector<RunningApplication> processesOfThisUser() {
    std::vector<RunningApplication> processes;
    DIR* folder = ::opendir("/proc");
    if (folder == nullptr) return processes;
    const uid_t user = ::geteuid();
    while (const dirent* entry = ::readdir(folder)) {
        const auto id = parseInteger<pid_t>(entry->d_name);
        if (!id || *id <= 0) continue;
        const std::string path = std::string("/proc/") + entry->d_name;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || info.st_uid != user) continue;
        std::error_code error;
        auto program = std::filesystem::read_symlink(path + "/exe", error);
        // Kernel threads run no program; a process whose file is gone is not
        // that program any more.
        if (error || program.empty() || program.string().ends_with(" (deleted)") || !isLiveProcess(path)) continue;
        processes.push_back(RunningApplication{std::nullopt, std::move(program), *id});
    }
    ::closedir(folder);
    return processes;
}

// The first word of an Exec= value: quoted with double quotes (backslash
// escapes inside) or up to the first blank.
std::string execProgram(std::string_view value) {
    std::string program;
    if (!value.empty() && value.front() == '"') {
        for (std::size_t i = 1; i < value.size() && value[i] != '"'; ++i) {
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            program += value[i];
        }
        return program;
    }
    return std::string(value.substr(0, value.find_first_of(" \t")));
}

} // namespace

std::vector<RunningApplication> Workspace::runningApplications() {
    std::vector<RunningApplication> applications;
    for (std::string& name : SessionBus::ownedNames()) {
        applications.push_back(RunningApplication{std::move(name), std::nullopt, 0});
    }
    for (RunningApplication& process : processesOfThisUser()) {
        applications.push_back(std::move(process));
    }
    return applications;
}

bool Workspace::activate(const RunningApplication& application) {
    if (application.bundleIdentifier) return SessionBus::activateApplication(*application.bundleIdentifier);
    return false; // a process without a bus name has no way to be raised
}

std::vector<std::filesystem::path> Workspace::applicationFolders() {
    std::vector<std::filesystem::path> folders{Paths::applicationSupport() / "applications"};
    const char* variable = std::getenv("XDG_DATA_DIRS");
    std::string_view dirs = variable != nullptr && variable[0] != '\0' ? std::string_view(variable) : kDefaultDataDirs;
    while (!dirs.empty()) {
        const auto colon = dirs.find(':');
        const std::string_view entry = dirs.substr(0, colon);
        // Relative entries are ignored, as the base-directory rules ask.
        if (!entry.empty() && entry.front() == '/') folders.push_back(std::filesystem::path(entry) / "applications");
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return folders;
}

std::optional<std::filesystem::path> Workspace::desktopEntryPath(std::string_view fileName) {
    for (const auto& folder : applicationFolders()) {
        std::error_code error;
        const auto candidate = folder / fileName;
        if (std::filesystem::exists(candidate, error)) return candidate;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> Workspace::programFolder(const std::filesystem::path& desktopEntry) {
    auto found = program(desktopEntry);
    if (!found || !found->is_absolute()) return std::nullopt;
    return found->parent_path();
}

std::optional<std::filesystem::path> Workspace::program(const std::filesystem::path& desktopEntry) {
    std::ifstream file(desktopEntry);
    std::string line;
    bool inMainGroup = false;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup || line.rfind("Exec", 0) != 0) continue;
        std::string_view rest = std::string_view(line).substr(4);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        if (rest.empty() || rest.front() != '=') continue;
        rest.remove_prefix(1);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        std::filesystem::path found = execProgram(rest);
        if (found.empty()) return std::nullopt;
        return found;
    }
    return std::nullopt;
}

bool Workspace::openApplication(const std::filesystem::path& desktopEntry, bool activate) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own group: a Ctrl-C meant for this program does not reach the application.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);

    std::string launcher = kLauncher;
    std::string verb = "launch";
    std::string entry = desktopEntry.string();
    char* argv[] = {launcher.data(), verb.data(), entry.data(), nullptr};
    pid_t child = 0;
    // The tokens a launcher hands on so that the new window may take the focus.
    std::vector<char*> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view entryText(*variable);
        const bool isToken =
            entryText.starts_with("DESKTOP_STARTUP_ID=") || entryText.starts_with("XDG_ACTIVATION_TOKEN=");
        if (!activate && isToken) continue;
        environment.push_back(*variable);
    }
    environment.push_back(nullptr);
    const int launched = ::posix_spawnp(&child, launcher.c_str(), &actions, &attributes, argv, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (launched != 0) return false;
    // Nobody waits for the launcher; it is reaped in the background so that a
    // long-running caller collects no zombies.
    std::thread([child] { ::waitpid(child, nullptr, 0); }).detach();
    return true;
}

} // namespace platform
