// open and sites: the commands that show sites without changing anything.

#include "Platform/FilePath.hpp"
#include "Platform/URLOpener.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoQuarnCLI/CommandSupport.hpp"
#include "ZentoQuarnCLI/ZentoQuarnCLIRunner.hpp"
#include "ZentoQuarnCore/Engine/FrameworkAndEnvDetector.hpp"
#include "ZentoQuarnCore/Models/JSONFields.hpp"

#include <algorithm>
#include <iostream>

namespace zentoquarn {

namespace {

constexpr std::size_t kURLColumnWidth = 36;
constexpr std::size_t kFrameworkColumnWidth = 11;
// A proxy site without a framework of its own, in words that fit the column.
constexpr std::string_view kProxyColumnText = "Proxy";

// Cuts or pads `text` to exactly `width` UTF-16 code units, as the columns
// are counted. A character that would straddle the cut becomes U+FFFD.
std::string fitToColumn(std::string_view text, std::size_t width) {
    std::u32string fitted;
    std::size_t units = 0;
    for (char32_t c : platform::decodeUTF8(text)) {
        std::size_t size = c > 0xFFFF ? 2 : 1;
        if (units + size > width) {
            if (units < width) {
                fitted.push_back(U'\uFFFD');
                ++units;
            }
            break;
        }
        fitted.push_back(c);
        units += size;
    }
    fitted.append(width - units, U' ');
    return platform::encodeUTF8(fitted);
}

std::string siteLine(const LocalSite& site, const std::string& url) {
    std::string line = "  [";
    line += site.httpsEnabled ? "HTTPS" : "HTTP ";
    line += "] " + fitToColumn(url, kURLColumnWidth) + "  " +
            fitToColumn(cli::shownFramework(site, kProxyColumnText), kFrameworkColumnWidth) + "  " + site.rootPath;
    if (!site.aliases.empty()) {
        line += " [aliases: ";
        for (std::size_t i = 0; i < site.aliases.size(); ++i) {
            line += (i > 0 ? ", " : "") + site.aliases[i];
        }
        line += "]";
    }
    // Its folder has become a PHP project since it was found; only a new
    // link changes how it is served. Asked of the folder now, as the server
    // does when it refuses the site's PHP files.
    if (site.kind == SiteServingKind::staticFiles &&
        FrameworkAndEnvDetector::hasIndexPHPNow(site.rootPath, site.documentRoot)) {
        line += " [served as static files: run `zentoquarn link` in the folder to serve it as PHP]";
    }
    return line;
}

} // namespace

int ZentoQuarnCLIRunner::cmdOpen(const CommandArguments& args) {
    ZentoQuarnSettings settings = store.loadSettings();
    SiteRegistrySnapshot registry = store.loadRegistry();
    const bool portBridgeActive = cli::isPortBridgeActive(*this, settings);

    const std::string query = args.empty() ? std::string() : platform::lowercased(args.front());
    std::string here;
    if (query.empty()) {
        auto current = cli::currentDirectory();
        if (!current) {
            cli::reportMissingCurrentDirectory();
            return 1;
        }
        here = std::move(*current);
    }
    auto site = std::find_if(registry.sites.begin(), registry.sites.end(), [&](const LocalSite& candidate) {
        if (!query.empty()) {
            return platform::lowercased(candidate.domain) == query || platform::lowercased(candidate.name) == query;
        }
        return platform::standardizedPath(candidate.rootPath) == here;
    });
    if (site == registry.sites.end()) {
        std::cerr << "No linked site found for current directory or query.\n";
        return 1;
    }

    const std::string url = site->urlString(settings.httpPort, settings.httpsPort, portBridgeActive);
    if (!platform::isOpenableURL(url)) {
        return 1;
    }
    if (!platform::openURL(url)) {
        std::cerr << "Error: cannot open " << url << ": " << platform::urlOpenerName
                  << " was not found on PATH. Open the address in a browser yourself.\n";
        return 1;
    }
    std::cout << "Opened " << url << '\n';
    return 0;
}

int ZentoQuarnCLIRunner::cmdSites(const CommandArguments& args) {
    ZentoQuarnSettings settings = store.loadSettings();
    SiteRegistrySnapshot registry = store.loadRegistry();
    // An unreadable registry is not an empty one: listing nothing would tell
    // the user their sites are gone.
    if (auto unreadable = store.sitesFileError()) {
        std::cerr << "Error reading sites.json: " << unreadable->what() << '\n';
        return 1;
    }
    const bool portBridgeActive = cli::isPortBridgeActive(*this, settings);

    if (hasFlag("--json", args)) {
        std::string text;
        try {
            text = prettyPrintedJSON(nlohmann::json(registry.sites));
        } catch (const std::exception&) {
            return 1;
        }
        if (!platform::isValidUTF8(text)) {
            return 1;
        }
        // The stored form ends with its own line feed; the listing ends with exactly one.
        while (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        std::cout << text << '\n';
        return 0;
    }

    if (registry.sites.empty()) {
        std::cout << "No local sites configured yet. Run `zentoquarn link` or `zentoquarn import --apply`.\n";
        return 0;
    }
    for (const LocalSite& site : registry.sites) {
        std::cout << siteLine(site, site.urlString(settings.httpPort, settings.httpsPort, portBridgeActive)) << '\n';
    }
    return 0;
}

} // namespace zentoquarn
