#include "Platform/TitlebarDoubleClickAction.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <unistd.h>

#include "Platform/Subprocess.hpp"

namespace platform {

namespace {

constexpr const char* kMaximize = "Maximize";
constexpr const char* kMinimize = "Minimize";
constexpr const char* kNone = "None";

std::optional<std::filesystem::path> gsettingsOnPath() {
    const char* path = std::getenv("PATH");
    if (path == nullptr) {
        return std::nullopt;
    }
    std::string_view rest(path);
    for (;;) {
        const std::size_t colon = rest.find(':');
        // An empty entry would mean the working folder: never searched.
        if (const std::string_view folder = rest.substr(0, colon); !folder.empty()) {
            const std::filesystem::path candidate = std::filesystem::path(folder) / "gsettings";
            std::error_code error;
            if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        if (colon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

} // namespace

std::string titlebarDoubleClickActionFromSetting(const std::string& gsettingsOutput) {
    std::string_view value(gsettingsOutput);
    const auto isTrimmed = [](char c) { return c == '\'' || c == '"' || c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
    while (!value.empty() && isTrimmed(value.front())) {
        value.remove_prefix(1);
    }
    while (!value.empty() && isTrimmed(value.back())) {
        value.remove_suffix(1);
    }
    if (value == "minimize") {
        return kMinimize;
    }
    if (value == "none" || value == "lower" || value == "menu") {
        return kNone;
    }
    return kMaximize;
}

std::string titlebarDoubleClickAction() {
    const std::optional<std::filesystem::path> gsettings = gsettingsOnPath();
    if (!gsettings) {
        return kMaximize;
    }
    try {
        SubprocessOptions options;
        options.executable = *gsettings;
        options.arguments = {"get", "org.gnome.desktop.wm.preferences", "action-double-click-titlebar"};
        const auto process = Subprocess::launch(options);
        std::string output;
        const int status = process->waitReadingOutput([&](OutputStream stream, std::string_view chunk) {
            if (stream == OutputStream::standardOutput) {
                output.append(chunk);
            }
        });
        if (status != 0) {
            return kMaximize;
        }
        return titlebarDoubleClickActionFromSetting(output);
    } catch (const std::system_error&) {
        return kMaximize; // could not be started: the desktop's usual behaviour
    }
}

} // namespace platform
