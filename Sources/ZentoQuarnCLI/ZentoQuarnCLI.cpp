#include "ZentoQuarnCLI/ZentoQuarnCLI.hpp"

#include "Platform/Bundle.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoKit/Utilities/ZentoAppVersion.hpp"
#include "ZentoQuarnCLI/ZentoQuarnCLIRunner.hpp"

#include <functional>
#include <iostream>
#include <vector>

namespace zentoquarn {

namespace {

constexpr std::string_view kFallbackVersion = "1.0.0";
constexpr std::string_view kFallbackBuild = "100";

// Synopses sit in a field of 29 characters after two spaces; option lines are
// indented by 33 spaces.
constexpr std::size_t kSynopsisWidth = 29;
constexpr std::string_view kOptionIndent = "                                 ";

std::string commandLine(std::string_view synopsis, std::string_view description) {
    std::string line = "  ";
    line += synopsis;
    line.append(kSynopsisWidth > synopsis.size() ? kSynopsisWidth - synopsis.size() : 1, ' ');
    line += description;
    return line;
}

std::string optionLine(std::string_view options) { return std::string(kOptionIndent) + std::string(options); }

std::string buildUsageText() {
    const std::vector<std::string> lines = {
        "ZentoQuarn CLI \u2014 Local Wildcard Dev Server, HTTPS/TLS & Importer",
        "",
        "USAGE:",
        "  zentoquarn <command> [options]",
        "",
        "COMMANDS:",
        commandLine("status", "Show live DNS/HTTP/HTTPS/SMTP/Dump & System Bridge status"),
        commandLine("sites [--json]", "List linked & parked local sites"),
        commandLine("link [name] [options]", "Link current directory as <name>.<tld>"),
        optionLine("--https, --proxy <url>, --tld <tld>, --alias <domain>, --path <dir>"),
        commandLine("unlink [domain|name]", "Unlink current directory or named site"),
        commandLine("park [path]", "Park current directory (or path) for auto-discovery"),
        commandLine("unpark [path]", "Unpark directory"),
        commandLine("secure [domain|all]", "Enable HTTPS + mint SAN certificate (defaults to current dir)"),
        commandLine("unsecure [domain|all]", "Disable HTTPS (defaults to current dir)"),
        commandLine("tld [new-tld] [options]", "Show or switch primary wildcard TLD (e.g. `zentoquarn tld zento`)"),
        optionLine("--no-migrate, --keep-old"),
        commandLine("open [domain]", "Open current project or site URL in default browser"),
        commandLine("import [options]", "Scan Herd, Valet, XAMPP, MAMP, ServBay, LocalWP, Nginx/Apache"),
        optionLine("--source <herd|valet|xampp|mamp|servbay|localwp|nginx|apache>"),
        optionLine("--apply, --convert-tld, --https, --update"),
        commandLine("env sync", "Update APP_URL in current project's .env"),
        commandLine("env mail", "Configure ZentoQuarn SMTP Mail Catcher in current project's .env"),
        commandLine("selftest", "Run live loopback DNS + HTTP + HTTPS/TLS verification"),
        commandLine("--version", "Print ZentoQuarn version"),
    };
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            text += '\n';
        }
        text += lines[i];
    }
    return text;
}

using Handler = std::function<int(ZentoQuarnCLIRunner&, const CommandArguments&)>;

struct Command {
    std::vector<std::string_view> words;
    // Empty while the command's subsystem is not part of this build.
    Handler handler;
};

int printUsage(ZentoQuarnCLIRunner&, const CommandArguments&) {
    std::cout << ZentoQuarnCLI::usageText() << '\n';
    return 0;
}

int printVersion(ZentoQuarnCLIRunner&, const CommandArguments&) {
    std::cout << ZentoQuarnCLI::resolveVersionString() << '\n';
    return 0;
}

// A leading "--" ends the options: the target that follows is taken as it
// stands even when it begins with "-" (the suite bus passes such names so).
CommandArguments afterEndOfOptions(const CommandArguments& args) {
    if (!args.empty() && args.front() == "--") return CommandArguments(args.begin() + 1, args.end());
    return args;
}

int secureSites(ZentoQuarnCLIRunner& runner, const CommandArguments& args) {
    return runner.cmdSetHTTPS(true, afterEndOfOptions(args));
}

int unsecureSites(ZentoQuarnCLIRunner& runner, const CommandArguments& args) {
    return runner.cmdSetHTTPS(false, afterEndOfOptions(args));
}

int parkFolder(ZentoQuarnCLIRunner& runner, const CommandArguments& args) {
    return runner.cmdPark(afterEndOfOptions(args));
}

int unparkFolder(ZentoQuarnCLIRunner& runner, const CommandArguments& args) {
    return runner.cmdUnpark(afterEndOfOptions(args));
}

// Matched in order; the first match wins.
const std::vector<Command>& commandTable() {
    static const std::vector<Command> table = {
        {{"-h", "--help", "help"}, printUsage},
        {{"-v", "--version", "version"}, printVersion},
        {{"status"}, &ZentoQuarnCLIRunner::cmdStatus},
        {{"sites", "list", "ls"}, &ZentoQuarnCLIRunner::cmdSites},
        {{"link"}, &ZentoQuarnCLIRunner::cmdLink},
        {{"unlink"}, &ZentoQuarnCLIRunner::cmdUnlink},
        {{"park"}, parkFolder},
        {{"unpark"}, unparkFolder},
        {{"secure", "https"}, secureSites},
        {{"unsecure"}, unsecureSites},
        {{"tld", "wildcard"}, &ZentoQuarnCLIRunner::cmdTLD},
        {{"open"}, &ZentoQuarnCLIRunner::cmdOpen},
        {{"import"}, &ZentoQuarnCLIRunner::cmdImport},
        {{"env"}, &ZentoQuarnCLIRunner::cmdEnv},
        {{"selftest", "test"}, &ZentoQuarnCLIRunner::cmdSelfTest},
    };
    return table;
}

} // namespace

const std::string& ZentoQuarnCLI::usageText() {
    static const std::string text = buildUsageText();
    return text;
}

std::string ZentoQuarnCLI::versionLine(const platform::Bundle& bundle) {
    auto version = bundle.infoValue("CFBundleShortVersionString");
    if (!version || !version->is_string()) {
        auto fallback = zentokit::ZentoAppVersion::current(bundle, std::string(kFallbackVersion),
                                                           std::string(kFallbackBuild));
        return "zentoquarn " + fallback.detailedDisplay();
    }
    std::string line = "zentoquarn " + version->get<std::string>();
    auto build = bundle.infoValue("CFBundleVersion");
    if (build && build->is_string() && !build->get<std::string>().empty()) {
        line += " (build " + build->get<std::string>() + ")";
    }
    return line;
}

std::string ZentoQuarnCLI::resolveVersionString() { return versionLine(platform::Bundle::main()); }

int ZentoQuarnCLI::main(int argc, char** argv) {
    CommandArguments args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    std::string word = "help";
    if (!args.empty()) {
        word = platform::lowercased(args.front());
        args.erase(args.begin());
    }

    ZentoQuarnCLIRunner runner;

    for (const Command& command : commandTable()) {
        for (std::string_view candidate : command.words) {
            if (candidate != word) {
                continue;
            }
            if (!command.handler) {
                std::cerr << "zentoquarn: '" << word << "' is not available in this build.\n";
                return 1;
            }
            int status = command.handler(runner, args);
            std::cout.flush();
            return status;
        }
    }
    std::cerr << "Unknown command '" << word << "'. Run `zentoquarn --help` for usage.\n";
    return 2;
}

} // namespace zentoquarn
