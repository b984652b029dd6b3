#include "ZentoQuarnDesktop/DesktopOptions.hpp"

#include "Platform/Text.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace zentoquarn {

namespace {

// A decimal number from `low` to `high`.
template <typename Number> std::optional<Number> parseNumber(const std::string& text, Number low, Number high) {
    const std::optional<Number> value = platform::parseInteger<Number>(text);
    if (!value || *value < low || *value > high) return std::nullopt;
    return value;
}

} // namespace

std::variant<DesktopOptions, DesktopOptions::UsageError>
DesktopOptions::parse(const std::vector<std::string>& arguments) {
    DesktopOptions options;
    const std::pair<HostPortOverrides::PortOption, std::optional<std::uint16_t>*> ports[] = {
        {HostPortOverrides::httpPortOption, &options.ports.httpPort},
        {HostPortOverrides::httpsPortOption, &options.ports.httpsPort},
        {HostPortOverrides::dnsPortOption, &options.ports.dnsPort},
        {HostPortOverrides::smtpPortOption, &options.ports.smtpPort},
        {HostPortOverrides::dumpPortOption, &options.ports.dumpPort},
    };
    bool sizeGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            options.showHelp = true;
            continue;
        }
        const bool takesValue = argument == "--export-icon" || argument == "--size" ||
                                std::any_of(std::begin(ports), std::end(ports),
                                            [&](const auto& port) { return argument == port.first.option; });
        if (!takesValue) return UsageError{"Unknown option: " + argument};
        if (i + 1 >= arguments.size()) return UsageError{argument + " needs a value"};
        const std::string& value = arguments[++i];
        if (argument == "--export-icon") {
            if (value.empty()) return UsageError{"--export-icon needs a file name"};
            options.exportIcon = value;
        } else if (argument == "--size") {
            const auto size = parseNumber<std::int64_t>(value, 16, 4096);
            if (!size) return UsageError{"--size needs a pixel size from 16 to 4096, not " + value};
            options.iconSize = *size;
            sizeGiven = true;
        } else {
            for (const auto& [option, port] : ports) {
                if (argument != option.option) continue;
                *port = parseNumber<unsigned>(value, 0, 65535);
                if (!*port) return UsageError{argument + " needs a port number from 0 to 65535, not " + value};
            }
        }
    }
    if (sizeGiven && !options.exportIcon) return UsageError{"--size goes with --export-icon"};
    return options;
}

std::string DesktopOptions::usage() {
    return "Usage: zentoquarn-desktop [options]\n"
           "       zentoquarn-desktop --export-icon <file.png> [--size N]\n"
           "\n"
           "Runs the ZentoQuarn servers for the sites and settings of the current user\n"
           "with a tray icon, a status panel and the studio window; reloads them on SIGHUP\n"
           "and whenever the registry or the settings change. Only one copy runs per user:\n"
           "starting it again brings the running one's window to the front: its studio\n"
           "window, or its status panel's window on a desktop without a system tray.\n"
           "\n"
           "Options:\n" +
           std::string(HostPortOverrides::usageLines) +
           "  --export-icon F     write the application icon as PNG to F and exit\n"
           "  --size N            the icon's side in pixels (default 256)\n"
           "  --help              show this text\n";
}

} // namespace zentoquarn
