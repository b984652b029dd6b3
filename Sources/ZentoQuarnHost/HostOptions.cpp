#include "ZentoQuarnHost/HostOptions.hpp"

#include <string>

#include "Platform/Text.hpp"

namespace zentoquarn {

namespace {

std::optional<unsigned> parseWorkers(const std::string& text) {
    const std::optional<unsigned> value = platform::parseInteger<unsigned>(text);
    if (!value || *value < 1 || *value > HostOptions::maxWorkers) return std::nullopt;
    return value;
}

} // namespace

std::variant<HostOptions, HostOptions::UsageError> HostOptions::parse(const std::vector<std::string>& arguments) {
    HostOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::optional<std::uint16_t>* port = nullptr;
        if (argument == httpPortOption.option) {
            port = &options.httpPort;
        } else if (argument == httpsPortOption.option) {
            port = &options.httpsPort;
        } else if (argument == dnsPortOption.option) {
            port = &options.dnsPort;
        } else if (argument == smtpPortOption.option) {
            port = &options.smtpPort;
        } else if (argument == dumpPortOption.option) {
            port = &options.dumpPort;
        } else if (argument == "--workers") {
            if (i + 1 >= arguments.size()) return UsageError{"--workers needs a number of threads"};
            options.workers = parseWorkers(arguments[++i]);
            if (!options.workers) {
                return UsageError{"--workers needs a whole number from 1 to " + std::to_string(maxWorkers) + ", not " +
                                  arguments[i]};
            }
            continue;
        } else if (argument == "--no-request-log") {
            options.quietRequests = true;
            continue;
        } else if (argument == "--help" || argument == "-h") {
            options.showHelp = true;
            continue;
        } else {
            return UsageError{"Unknown option: " + argument};
        }
        if (i + 1 >= arguments.size()) return UsageError{argument + " needs a port number"};
        *port = platform::parseInteger<std::uint16_t>(arguments[++i]);
        if (!*port) return UsageError{argument + " needs a port number from 0 to 65535, not " + arguments[i]};
    }
    return options;
}

std::string HostOptions::usage() {
    // Appended piece by piece: GCC 12 takes a literal joined to a temporary
    // string for a copy out of bounds once the pieces are inlined.
    std::string text = "Usage: zentoquarn-host [options]\n"
           "       zentoquarn-host setup [--resolver] [--port-redirect] [--trust-ca]\n"
           "       zentoquarn-host teardown\n"
           "       zentoquarn-host suite send <kind> [--to <App>] [--pid N] [--name T] [--payload P]\n"
           "                                  [--launch] [--front] [--timeout S]\n"
           "       zentoquarn-host suite status [--json]\n"
           "\n"
           "Runs the ZentoQuarn servers for the sites and settings of the current user,\n"
           "reloading them on SIGHUP and whenever the registry or the settings change,\n"
           "and rescanning parked folders whose sub-folders change.\n"
           "Stops on SIGINT or SIGTERM. `setup` and `teardown` install or remove the\n"
           "resolver, the loopback 80/443 redirect and the root-CA trust (one administrator step).\n"
           "While it runs it answers the suite's commands for ZentoQuarn (bus name com.kelvane.zentoquarn);\n"
           "`suite send` sends one suite command to another application (or to a running host);\n"
           "`suite status` prints the suite's live board (virtual memory, fresh statuses and tiles).\n"
           "\n"
           "Options:\n";
    text += HostPortOverrides::usageLines;
    text += "  --workers N         threads for the HTTP workers, the mail sessions and the DNS\n"
            "                      sockets (default: the processors the host may run on)\n"
            "  --no-request-log    do not print a line per HTTP request\n"
            "  --help              show this text\n";
    return text;
}

} // namespace zentoquarn
