#pragma once

#include "ZentoQuarnRuntime/HostPortOverrides.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zentoquarn {

// What the command line of `zentoquarn-desktop` asks for: the same port
// overrides as the headless host, or writing the application's icon.
struct DesktopOptions {
    HostPortOverrides ports;
    // `--export-icon <file.png> [--size N]`: writes the emblem and exits.
    std::optional<std::filesystem::path> exportIcon;
    std::int64_t iconSize = 256;
    bool showHelp = false;

    struct UsageError {
        std::string message;
    };

    static std::variant<DesktopOptions, UsageError> parse(const std::vector<std::string>& arguments);
    static std::string usage();
};

} // namespace zentoquarn
