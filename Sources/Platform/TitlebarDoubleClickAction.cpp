#include "Platform/TitlebarDoubleClickAction.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <unistd.h>

#include "Platform/Paths.hpp"
#include "Platform/ReadFile.hpp"
#include "Platform/Subprocess.hpp"
#include "Platform/Text.hpp"

namespace platform {

namespace {

constexpr const char* kMaximize = "Maximize";
constexpr const char* kMinimize = "Minimize";
constexpr const char* kNone = "None";

// kwinrc is a small text file; anything larger is not one.
constexpr std::uint64_t kMaxConfigBytes = 1024 * 1024;

enum class Source { gnome, cinnamon, mate, kde, xfce };

std::optional<Source> sourceOf(std::string_view desktop) {
    std::string name(desktop);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name == "gnome" || name == "gnome-flashback" || name == "gnome-classic" || name == "unity" ||
        name == "budgie" || name == "pantheon") {
        return Source::gnome;
    }
    if (name == "x-cinnamon" || name == "cinnamon") {
        return Source::cinnamon;
    }
    if (name == "mate") {
        return Source::mate;
    }
    if (name == "kde") {
        return Source::kde;
    }
    if (name == "xfce") {
        return Source::xfce;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) {
        return std::nullopt;
    }
    for (const std::string_view folder : split(path, ":")) {
        // An empty entry would mean the working folder: never searched.
        if (folder.empty()) {
            continue;
        }
        const std::filesystem::path candidate = std::filesystem::path(folder) / program;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<std::string> runToolWithTimeLimit(const std::string& program, const std::vector<std::string>& arguments,
                                                std::chrono::milliseconds timeLimit) {
    const std::optional<std::filesystem::path> executable = onPath(program);
    if (!executable) {
        return std::nullopt;
    }
    try {
        SubprocessOptions options;
        options.executable = *executable;
        options.arguments = arguments;
        const auto process = Subprocess::launch(options);
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
        std::thread watchdog([&] {
            std::unique_lock guard(lock);
            if (!ended.wait_for(guard, timeLimit, [&] { return done; })) {
                process->terminate();
            }
        });
        std::string output;
        const int status = process->waitReadingOutput([&](OutputStream stream, std::string_view chunk) {
            if (stream == OutputStream::standardOutput) {
                output.append(chunk);
            }
        });
        {
            std::lock_guard guard(lock);
            done = true;
        }
        ended.notify_one();
        watchdog.join();
        if (status != 0) {
            return std::nullopt;
        }
        return output;
    } catch (const std::system_error&) {
        return std::nullopt; // could not be started: as if it were missing
    }
}

// The value of `key` in group `group` of a KConfig file ("[Windows]" then
// "TitlebarDoubleClickCommand=Maximize"); a key may carry flags ("Key[$i]").
std::optional<std::string> kconfigValue(std::string_view text, std::string_view group, std::string_view key) {
    bool inGroup = false;
    for (std::string_view line : splitLines(text)) {
        line = trimmedBlanks(line);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            inGroup = line.size() == group.size() + 2 && line.substr(1, group.size()) == group && line.back() == ']';
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inGroup || equals == std::string_view::npos) {
            continue;
        }
        std::string_view name = trimmedBlanks(line.substr(0, equals));
        if (const std::size_t flags = name.find("[$"); flags != std::string_view::npos) {
            name = name.substr(0, flags);
        }
        if (name == key) {
            return std::string(trimmedBlanks(line.substr(equals + 1)));
        }
    }
    return std::nullopt;
}

std::string normalised(std::string_view value) {
    value = trimmedOf(value, "'\" \t\r\n");
    std::string text(value);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        // MATE spells GNOME's values with underscores.
        return c == '_' ? '-' : static_cast<char>(std::tolower(c));
    });
    return text;
}

bool isOneOf(const std::string& value, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), value) != names.end();
}

} // namespace

std::string titlebarDoubleClickActionFromSetting(TitlebarSettingsDesktop kind, const std::string& value) {
    const std::string action = normalised(value);
    switch (kind) {
    case TitlebarSettingsDesktop::gnome:
        if (action == "minimize") {
            return kMinimize;
        }
        if (isOneOf(action, {"none", "lower", "menu", "toggle-shade", "shade", "toggle-stuck", "toggle-above"})) {
            return kNone;
        }
        return kMaximize;
    case TitlebarSettingsDesktop::kde:
        if (action == "minimize") {
            return kMinimize;
        }
        if (isOneOf(action, {"nothing", "shade", "lower", "close", "onalldesktops", "raise", "operations menu",
                             "activate, raise and pass click", "toggle raise and lower"})) {
            return kNone;
        }
        return kMaximize;
    case TitlebarSettingsDesktop::xfce:
        if (action == "hide") {
            return kMinimize;
        }
        if (isOneOf(action, {"none", "shade", "above"})) {
            return kNone;
        }
        return kMaximize;
    }
    return kMaximize;
}

TitlebarDoubleClickSettings TitlebarDoubleClickSettings::fromEnvironment(std::chrono::milliseconds limit) {
    TitlebarDoubleClickSettings settings;
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    settings.currentDesktops = desktops != nullptr ? desktops : "";
    settings.runTool = [limit](const std::string& program, const std::vector<std::string>& arguments) {
        return runToolWithTimeLimit(program, arguments, limit);
    };
    settings.configFolders.push_back(Paths::config());
    const char* systemFolders = std::getenv("XDG_CONFIG_DIRS");
    const std::string_view folders = systemFolders != nullptr && *systemFolders != '\0' ? systemFolders : "/etc/xdg";
    for (const std::string_view folder : splitDroppingEmpty(folders, ":")) {
        // Relative entries are ignored, as the base-directory rules ask.
        if (folder.front() == '/') {
            settings.configFolders.emplace_back(folder);
        }
    }
    return settings;
}

std::string TitlebarDoubleClickSettings::read() const {
    std::optional<Source> source;
    for (const std::string_view desktop : splitDroppingEmpty(currentDesktops, ":")) {
        if ((source = sourceOf(desktop))) {
            break;
        }
    }
    if (!source) {
        return kMaximize;
    }
    const auto gsettings = [this](const char* schema) -> std::optional<std::string> {
        if (!runTool) {
            return std::nullopt;
        }
        return runTool("gsettings", {"get", schema, "action-double-click-titlebar"});
    };
    std::optional<std::string> value;
    TitlebarSettingsDesktop kind = TitlebarSettingsDesktop::gnome;
    switch (*source) {
    case Source::gnome: value = gsettings("org.gnome.desktop.wm.preferences"); break;
    case Source::cinnamon: value = gsettings("org.cinnamon.desktop.wm.preferences"); break;
    case Source::mate: value = gsettings("org.mate.Marco.general"); break;
    case Source::kde:
        kind = TitlebarSettingsDesktop::kde;
        // The user's file overrides the system's, key by key.
        for (const std::filesystem::path& folder : configFolders) {
            const StoredFileContent file = readStoredFile(folder / "kwinrc", kMaxConfigBytes);
            if (file.isRead() && (value = kconfigValue(file.bytes, "Windows", "TitlebarDoubleClickCommand"))) {
                break;
            }
        }
        break;
    case Source::xfce:
        kind = TitlebarSettingsDesktop::xfce;
        if (runTool) {
            value = runTool("xfconf-query", {"-c", "xfwm4", "-p", "/general/double_click_action"});
        }
        break;
    }
    if (!value) {
        return kMaximize;
    }
    return titlebarDoubleClickActionFromSetting(kind, *value);
}

TitlebarDoubleClickActionCache::TitlebarDoubleClickActionCache(std::function<std::string()> read)
    : read_(std::move(read)) {}

TitlebarDoubleClickActionCache::~TitlebarDoubleClickActionCache() {
    if (reader_.joinable()) {
        reader_.join();
    }
}

void TitlebarDoubleClickActionCache::start() {
    std::lock_guard guard(lock_);
    if (started_) {
        return;
    }
    started_ = true;
    reader_ = std::thread([this] {
        std::string action = kMaximize;
        try {
            if (read_) {
                action = read_();
            }
        } catch (const std::exception&) {
            // Unreadable settings leave the desktops' usual behaviour.
        }
        {
            std::lock_guard done(lock_);
            value_ = std::move(action);
        }
        ended_.notify_all();
    });
}

std::string TitlebarDoubleClickActionCache::current() {
    start();
    std::lock_guard guard(lock_);
    return value_.value_or(kMaximize);
}

void TitlebarDoubleClickActionCache::waitUntilRead() {
    start();
    std::unique_lock guard(lock_);
    ended_.wait(guard, [this] { return value_.has_value(); });
}

TitlebarDoubleClickActionCache& TitlebarDoubleClickActionCache::shared() {
    static TitlebarDoubleClickActionCache cache([] { return TitlebarDoubleClickSettings::fromEnvironment().read(); });
    return cache;
}

} // namespace platform
