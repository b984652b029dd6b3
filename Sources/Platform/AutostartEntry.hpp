#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A program's start at login: an XDG autostart entry,
// `$XDG_CONFIG_HOME/autostart/<application id>.desktop` (`~/.config` without
// the variable), which desktops that follow the XDG rules start at login.
struct AutostartEntry {
    // Throws std::invalid_argument for an id that is not a plain file name
    // (letters, digits, ".", "_" and "-", not starting with ".").
    static std::filesystem::path filePath(std::string_view applicationID);

    // Writes the entry atomically: Type=Application, Name=, Exec= the quoted
    // executable, X-GNOME-Autostart-enabled=true. Throws std::invalid_argument
    // for a name or path with control characters, std::filesystem's errors
    // when the file cannot be written.
    static void write(std::string_view applicationID, std::string_view name, const std::filesystem::path& executable);

    // Removes the entry; a missing entry is not an error. Throws
    // std::filesystem::filesystem_error when it cannot be removed.
    static void remove(std::string_view applicationID);

    // The entry exists, is neither hidden (Hidden=true) nor switched off
    // (X-GNOME-Autostart-enabled=false), and its Exec starts `executable`.
    static bool isEnabled(std::string_view applicationID, const std::filesystem::path& executable);

    // The Exec value that starts `executable` without arguments: the path in
    // double quotes with `"`, backquote, `$` and `\` escaped inside them and
    // `%` doubled (so that nothing in a folder name becomes an argument or a
    // field code), then escaped as a string value (each `\` doubled).
    static std::string execValue(const std::filesystem::path& executable);
    // The program an Exec value starts (its first argument), read by the same
    // rules; absent when the value does not parse.
    static std::optional<std::filesystem::path> programPathOfExecValue(std::string_view value);
};

} // namespace platform
