#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform {

// What the desktop in use does when the user double-clicks a window's title
// bar, as one of "Maximize", "Minimize" or "None". Each desktop keeps the
// choice in its own place:
// - GNOME (and Unity, Budgie, Pantheon): gsettings
//   org.gnome.desktop.wm.preferences action-double-click-titlebar;
// - Cinnamon: org.cinnamon.desktop.wm.preferences action-double-click-titlebar;
// - MATE: org.mate.Marco.general action-double-click-titlebar;
// - KDE Plasma: kwinrc, group [Windows], key TitlebarDoubleClickCommand, in the
//   user's configuration folder, then in the system's ($XDG_CONFIG_DIRS);
// - Xfce: the xfwm4 channel of xfconf, property /general/double_click_action.
// The desktop is the first entry of $XDG_CURRENT_DESKTOP that names one of
// these. Maximising in any direction (or Xfce's "fill") is "Maximize",
// minimising (Xfce's "hide") is "Minimize", the desktop's other actions
// (shade, lower, menu, close, nothing...) are "None". Any other desktop, a
// setting that cannot be read and a value not known here give "Maximize",
// what every desktop does out of the box.
struct TitlebarDoubleClickSettings {
    // $XDG_CURRENT_DESKTOP: names separated by colons.
    std::string currentDesktops;
    // Runs a program found on PATH with these arguments and gives its
    // standard output, or nothing when it is missing, fails or takes too long.
    std::function<std::optional<std::string>(const std::string& program, const std::vector<std::string>& arguments)>
        runTool;
    // Where kwinrc may be, the user's own folder first.
    std::vector<std::filesystem::path> configFolders;

    // A settings tool that waits on a bus nobody answers must not hold the
    // read (nor the program's exit, which waits for it) for long.
    static constexpr std::chrono::seconds toolTimeLimit{5};

    // The live sources: the environment, the programs on PATH (each stopped
    // after `limit`) and the XDG configuration folders.
    static TitlebarDoubleClickSettings fromEnvironment(std::chrono::milliseconds limit = toolTimeLimit);

    // Reads the action; blocks while a settings tool runs.
    std::string read() const;
};

// The action from one desktop's raw value ("'toggle-maximize'\n",
// "Maximize (vertical only)", "hide"), for the desktop `kind`.
enum class TitlebarSettingsDesktop { gnome, kde, xfce };
std::string titlebarDoubleClickActionFromSetting(TitlebarSettingsDesktop kind, const std::string& value);

// The action read once, on a thread of its own, so that neither the GUI
// thread nor a double click ever waits for a settings tool: until the read
// has ended, `current` answers "Maximize".
class TitlebarDoubleClickActionCache {
public:
    explicit TitlebarDoubleClickActionCache(std::function<std::string()> read);
    // Waits for a read still running (bounded by the tools' own limit).
    ~TitlebarDoubleClickActionCache();
    TitlebarDoubleClickActionCache(const TitlebarDoubleClickActionCache&) = delete;
    TitlebarDoubleClickActionCache& operator=(const TitlebarDoubleClickActionCache&) = delete;

    // Starts the read the first time; later calls do nothing.
    void start();
    // The action read, "Maximize" until then; starts the read when no one has.
    std::string current();
    // Waits until the read has ended (tests).
    void waitUntilRead();

    // The process's one cache over the live sources.
    static TitlebarDoubleClickActionCache& shared();

private:
    std::function<std::string()> read_;
    std::mutex lock_;
    std::condition_variable ended_;
    bool started_ = false;
    std::optional<std::string> value_;
    std::thread reader_;
};

} // namespace platform
