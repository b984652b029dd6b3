#include "Platform/Workspace.hpp"

#include "Platform/InterpreterCommand.hpp"
#include "Platform/Paths.hpp"
#include "Platform/SessionBus.hpp"
#include "Platform/Text.hpp"

#include <algorithm>
#include <cctype>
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

// What an interpreter process runs, from its command line and its working
// folder.
std::optional<std::string> interpretedTargetOf(const std::string& folder, const std::string& programName) {
    std::ifstream file(folder + "/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    for (std::string argument; std::getline(file, argument, '\0');) arguments.push_back(std::move(argument));
    if (arguments.empty()) return std::nullopt;
    arguments.erase(arguments.begin()); // the program's own name
    std::error_code error;
    auto workingFolder = std::filesystem::read_symlink(folder + "/cwd", error);
    return interpretedTarget(programName, arguments,
                             error ? std::nullopt : std::optional<std::filesystem::path>(std::move(workingFolder)));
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
        RunningApplication process{std::nullopt, std::move(program), *id, std::nullopt};
        if (isInterpreter(process.executablePath->filename().string())) {
            process.interpretedTarget = interpretedTargetOf(path, process.executablePath->filename().string());
        }
        processes.push_back(std::move(process));
    }
    ::closedir(folder);
    return processes;
}

// One word of a command line, and whether its text is known without running
// anything (no variable but $HOME, no command substitution, no pattern).
struct Word {
    std::string text;
    bool literal = true;
};

bool isNameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Reads a "$" at `at` (inside double quotes or not): $HOME and ${HOME} become
// the home folder; anything else makes the word unknowable. Returns the index
// of the last character used.
std::size_t readDollar(std::string_view text, std::size_t at, Word& word) {
    const char* home = std::getenv("HOME");
    for (std::string_view form : {std::string_view("${HOME}"), std::string_view("$HOME")}) {
        const std::size_t end = at + form.size();
        if (text.substr(at, form.size()) == form && (form.back() == '}' || end >= text.size() ||
                                                     !isNameCharacter(text[end]))) {
            if (home == nullptr) word.literal = false;
            word.text += home != nullptr ? home : "";
            return end - 1;
        }
    }
    word.literal = false;
    word.text += '$';
    return at;
}

// Splits a command line into words with the shell's quoting (single quotes,
// double quotes, backslashes), which is also how launchers split Exec= values.
// With `shellSyntax` the text is a shell command: it ends at the first
// operator, redirection or comment (only the first simple command's words
// are wanted), and ~, $HOME and patterns are read as the shell would.
std::vector<Word> commandWords(std::string_view text, bool shellSyntax) {
    std::vector<Word> words;
    Word word;
    bool inWord = false;
    auto endWord = [&] {
        if (inWord) words.push_back(std::move(word));
        word = Word{};
        inWord = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || (c == '\n' && !shellSyntax)) {
            endWord();
            continue;
        }
        if (shellSyntax && (std::string_view(";&|\n<>()").find(c) != std::string_view::npos || (c == '#' && !inWord))) {
            break;
        }
        const bool startsWord = !inWord;
        inWord = true;
        if (c == '\'') {
            const auto close = text.find('\'', i + 1);
            if (close == std::string_view::npos) {
                word.literal = false;
                break;
            }
            word.text += text.substr(i + 1, close - i - 1);
            i = close;
        } else if (c == '"') {
            std::size_t j = i + 1;
            for (; j < text.size() && text[j] != '"'; ++j) {
                if (text[j] == '\\' && j + 1 < text.size() &&
                    std::string_view("$`\"\\\n").find(text[j + 1]) != std::string_view::npos) {
                    word.text += text[++j];
                } else if (shellSyntax && text[j] == '$') {
                    j = readDollar(text, j, word);
                } else {
                    if (shellSyntax && text[j] == '`') word.literal = false;
                    word.text += text[j];
                }
            }
            if (j >= text.size()) word.literal = false;
            i = j;
        } else if (c == '\\') {
            if (i + 1 < text.size()) word.text += text[++i];
        } else if (shellSyntax && c == '$') {
            i = readDollar(text, i, word);
        } else if (shellSyntax && c == '~' && startsWord && (i + 1 == text.size() || text[i + 1] == '/')) {
            const char* home = std::getenv("HOME");
            if (home == nullptr) word.literal = false;
            word.text += home != nullptr ? home : "~";
        } else {
            if (shellSyntax && std::string_view("`*?[").find(c) != std::string_view::npos) word.literal = false;
            word.text += c;
        }
    }
    endWord();
    return words;
}

std::string baseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isShell(const std::string& name) {
    for (std::string_view shell : {"sh", "bash", "dash", "zsh", "ksh", "mksh", "ash", "posh", "yash"}) {
        if (name == shell) return true;
    }
    return false;
}

// A shell's own commands that set up rather than run a program (`cd /opt/app
// && ./app`): what follows them is not read, so the entry names no program.
bool isSetupBuiltin(const std::string& name) {
    for (std::string_view builtin : {"cd", "export", "set", "unset", "umask", "ulimit", ":", "true", "false", ".",
                                     "source", "eval", "trap", "wait", "read", "test", "[", "shift", "command"}) {
        if (name == builtin) return true;
    }
    return false;
}

// NAME=value, as the shell and env take it before a command.
bool isAssignment(const std::string& word) {
    const auto equals = word.find('=');
    if (equals == std::string::npos || equals == 0) return false;
    if (std::isdigit(static_cast<unsigned char>(word[0])) != 0) return false;
    for (std::size_t i = 0; i < equals; ++i) {
        if (!isNameCharacter(word[i])) return false;
    }
    return true;
}

// The command a command line really runs (its program and the words after
// it), seen through the wrappers a desktop entry puts before it: `env` with
// its options and assignments, and a shell given a command line with -c
// (assignments and `exec` skipped there). None when it cannot be told without
// running it: a shell running a script or reading its input, a word built
// from variables, a relative path. Such an entry must not name the shell or
// env as its program: any process of that program would then count as the
// application.
std::optional<std::vector<Word>> realCommand(std::vector<Word> words, int depth = 0) {
    std::size_t at = 0;
    while (at < words.size() && isAssignment(words[at].text)) ++at;
    if (at < words.size() && words[at].text == "exec") {
        ++at;
        while (at < words.size() && words[at].text.starts_with('-')) {
            at += words[at].text == "-a" ? 2 : 1;
        }
    }
    if (at >= words.size() || depth > 8) return std::nullopt;
    words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(at));
    if (!words[0].literal || words[0].text.empty()) return std::nullopt;
    const std::string name = baseName(words[0].text);

    if (name == "env") {
        std::size_t i = 1;
        for (; i < words.size() && words[i].text.starts_with('-') && words[i].text != "-"; ++i) {
            const std::string& option = words[i].text;
            if (option == "--") {
                ++i;
                break;
            }
            // -S splits its argument into words of the command to run.
            std::optional<std::string> split;
            if (option == "-S" || option == "--split-string") {
                if (i + 1 < words.size()) split = words[++i].text;
            } else if (option.starts_with("--split-string=")) {
                split = option.substr(15);
            } else if (option.starts_with("-S")) {
                split = option.substr(2);
            }
            if (split) {
                std::vector<Word> rest = commandWords(*split, false);
                rest.insert(rest.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
                std::vector<Word> command;
                std::size_t assignments = 0;
                while (assignments < rest.size() && isAssignment(rest[assignments].text)) ++assignments;
                command.assign(rest.begin() + static_cast<std::ptrdiff_t>(assignments), rest.end());
                return realCommand(std::move(command), depth + 1);
            }
            // Options that take the next word as their value.
            if (option == "-u" || option == "--unset" || option == "-C" || option == "--chdir") ++i;
        }
        if (i < words.size() && words[i].text == "-") ++i;
        std::vector<Word> command(words.begin() + static_cast<std::ptrdiff_t>(std::min(i, words.size())), words.end());
        std::size_t assignments = 0;
        while (assignments < command.size() && isAssignment(command[assignments].text)) ++assignments;
        command.erase(command.begin(), command.begin() + static_cast<std::ptrdiff_t>(assignments));
        // env's own words are not shell syntax: `exec` here would be a program.
        if (!command.empty() && command[0].text == "exec") return std::nullopt;
        return realCommand(std::move(command), depth + 1);
    }

    if (isShell(name)) {
        bool commandLine = false;
        std::size_t i = 1;
        for (; i < words.size(); ++i) {
            const std::string& option = words[i].text;
            if (option == "--" || option == "-") {
                ++i;
                break;
            }
            if (option.size() < 2 || (option[0] != '-' && option[0] != '+')) break;
            if (option == "-o" || option == "+o" || option == "-O" || option == "+O") {
                ++i; // the option's name
            } else if (option[0] == '-' && option[1] != '-' && option.find('c') != std::string::npos) {
                commandLine = true;
            }
        }
        if (!commandLine || i >= words.size() || !words[i].literal) return std::nullopt;
        return realCommand(commandWords(words[i].text, true), depth + 1);
    }

    const std::string& program = words[0].text;
    if (isSetupBuiltin(program)) return std::nullopt;
    if (program.find('/') != std::string::npos && program.front() != '/') return std::nullopt;
    return words;
}

// The Exec= and Path= values of a desktop entry's main group.
struct EntryLines {
    std::optional<std::string> exec;
    std::optional<std::string> path;
};

EntryLines readEntryLines(const std::filesystem::path& desktopEntry) {
    EntryLines lines;
    std::ifstream file(desktopEntry);
    std::string line;
    bool inMainGroup = false;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) continue;
        for (auto [key, value] : {std::pair{"Exec", &lines.exec}, std::pair{"Path", &lines.path}}) {
            std::string_view rest(line);
            if (value->has_value() || !rest.starts_with(key)) continue;
            rest.remove_prefix(std::string_view(key).size());
            while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
            if (rest.empty() || rest.front() != '=') continue;
            rest.remove_prefix(1);
            while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
            *value = std::string(rest);
        }
    }
    return lines;
}

// What an entry runs: its program and, for an interpreter, the script,
// archive or module that makes it this application (relative paths against
// the entry's Path=). None when either cannot be told.
struct EntryCommand {
    std::string program;
    std::optional<std::string> target;
};

std::optional<EntryCommand> entryCommand(const std::filesystem::path& desktopEntry) {
    const EntryLines lines = readEntryLines(desktopEntry);
    if (!lines.exec) return std::nullopt;
    auto words = realCommand(commandWords(*lines.exec, false));
    if (!words) return std::nullopt;
    EntryCommand command{(*words)[0].text, std::nullopt};
    if (!isInterpreter(baseName(command.program))) return command;
    std::vector<std::string> arguments;
    // Up to the first word that is known only when it runs ("$@").
    for (auto word = words->begin() + 1; word != words->end() && word->literal; ++word) {
        arguments.push_back(word->text);
    }
    std::optional<std::filesystem::path> folder;
    if (lines.path && !lines.path->empty()) folder = *lines.path;
    command.target = interpretedTarget(baseName(command.program), arguments, folder);
    if (!command.target) return std::nullopt;
    return command;
}

} // namespace

std::vector<RunningApplication> Workspace::runningApplications() {
    std::vector<RunningApplication> applications;
    for (std::string& name : SessionBus::ownedNames()) {
        applications.push_back(RunningApplication{std::move(name), std::nullopt, 0, std::nullopt});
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
    auto command = entryCommand(desktopEntry);
    if (!command) return std::nullopt;
    return std::filesystem::path(command->program);
}

std::optional<std::string> Workspace::interpretedTarget(const std::filesystem::path& desktopEntry) {
    auto command = entryCommand(desktopEntry);
    return command ? command->target : std::nullopt;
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
