/*
 * Reads nginx, Apache and Caddy configuration text into virtual host records. The three site
 * parsers turn CRLF into LF, cut the text into site blocks, take a name through cleanDomainToken,
 * drop it if isIgnoredHost says so, and pick the root, proxy target, HTTPS flag and any PHP
 * version hint out of the block. nginx and Apache collect into MergedRecords, which joins blocks
 * of one host; Caddy keeps the first usable block of a name instead. Directives are matched as
 * text at the start of a line, without building a grammar.
 */
#include "ZentoQuarnCore/Services/ConfigParsers/WebServerConfigParsers.hpp"

#include "Platform/Regex.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"


#include <set>
#include <span>
#include <unordered_map>

namespace zentoquarn {

using platform::kBlanks;
using platform::splitDroppingEmpty;
using platform::trimmedOf;

namespace {

constexpr std::size_t kMaxHostNameLength = 253;
constexpr std::string_view kHostNameCharacters = "abcdefghijklmnopqrstuvwxyz0123456789.-_";

// Host names that never become sites: catch-alls, loopback, the reserved
// documentation domain and the sample hosts of the stock Apache vhost file.
const std::set<std::string, std::less<>>& ignoredHosts() {
    static const std::set<std::string, std::less<>> hosts = {
        "_",
        "localhost",
        "127.0.0.1",
        "::1",
        "example.com",
        "www.example.com",
        "dummy-host.example.com",
        "dummy-host2.example.com",
    };
    return hosts;
}

// The blank after the name keeps longer directives out: "proxypass" does not match
// "proxypassreverse /", and a bare name without a value does not match either.
bool startsWithNameAndBlank(std::string_view line, std::string_view name) {
    return line.size() > name.size() && line.starts_with(name) && (line[name.size()] == ' ' || line[name.size()] == '\t');
}

bool startsWithHTTPScheme(std::string_view value) {
    return value.starts_with("http://") || value.starts_with("https://");
}

// Records merged by name: the first occurrence fixes the place; a later one
// only fills what is still missing and can turn HTTPS on.
class MergedRecords {
public:
    void add(ParsedVirtualHostRecord record) {
        auto found = indexByName_.find(record.serverName);
        if (found == indexByName_.end()) {
            indexByName_.emplace(record.serverName, records_.size());
            records_.push_back(std::move(record));
            return;
        }
        ParsedVirtualHostRecord& stored = records_[found->second];
        if (!stored.documentRoot) {
            stored.documentRoot = std::move(record.documentRoot);
        }
        if (!stored.proxyPassURL) {
            stored.proxyPassURL = std::move(record.proxyPassURL);
        }
        if (!stored.phpVersionHint) {
            stored.phpVersionHint = std::move(record.phpVersionHint);
        }
        // One host often has a plain and a TLS block; either one with HTTPS makes the merged
        // record HTTPS, in whichever order they come.
        stored.httpsEnabled = stored.httpsEnabled || record.httpsEnabled;
    }

    // Empties the records but not the index, so nothing may be added afterwards.
    std::vector<ParsedVirtualHostRecord> take() { return std::move(records_); }

private:
    std::vector<ParsedVirtualHostRecord> records_;
    // Holds positions and not pointers, since records_ may move its elements as it grows.
    std::unordered_map<std::string, std::size_t> indexByName_;
};

std::string_view removingPrefix(std::string_view text, std::size_t count) {
    return count >= text.size() ? std::string_view{} : text.substr(count);
}

} // namespace

// Works from the outside in: trims blanks, quotes and semicolons, lower-cases, then keeps the text
// before the first blank and the first colon, so "Shop.test:8080" becomes "shop.test". Wildcards,
// variables and regex names hold characters outside the allowed set and give no name.
std::optional<std::string> WebServerConfigParsers::cleanDomainToken(std::string_view token) {
    std::string text = platform::trimmed(token);
    text = std::string(trimmedOf(text, ";\"'"));
    text = platform::lowercased(text);
    if (auto blank = text.find_first_of(kBlanks); blank != std::string::npos) {
        text.resize(blank);
    }
    if (auto colon = text.find(':'); colon != std::string::npos) {
        text.resize(colon);
    }
    text = std::string(trimmedOf(text, "."));
    if (text.empty() || text.size() > kMaxHostNameLength ||
        text.find_first_not_of(kHostNameCharacters) != std::string::npos) {
        return std::nullopt;
    }
    return text;
}

// A name without a dot is ignored, so a single label never becomes a site. The fixed list matches
// whole names: "example.com" is ignored, "app.example.com" is not.
bool WebServerConfigParsers::isIgnoredHost(std::string_view host) {
    const std::string lower = platform::lowercased(host);
    return ignoredHosts().contains(lower) || lower.starts_with("*.") || lower.find('$') != std::string::npos ||
           lower.find('~') != std::string::npos || lower.find('.') == std::string::npos;
}

std::optional<std::string> WebServerConfigParsers::unquoteConfigValue(std::string_view value) {
    std::string text = platform::trimmed(value);
    std::string_view view = text;
    // Unless the value opens with a double quote, # starts a comment: "/srv/a # main" becomes
    // "/srv/a". Inside double quotes it may belong to the value and stays.
    if (view.find('#') != std::string_view::npos && !view.starts_with('"')) {
        view = trimmedOf(view.substr(0, view.find('#')), kBlanks);
    }
    for (char quote : {'"', '\''}) {
        if (!view.empty() && view.front() == quote) {
            auto closing = view.find(quote, 1);
            if (closing != std::string_view::npos) {
                view = view.substr(1, closing - 1);
            }
            // Only the first quote character the value begins with is tried.
            break;
        }
    }
    view = trimmedOf(view, "; ");
    if (view.empty()) {
        return std::nullopt;
    }
    return std::string(view);
}

// Finds the keyword with its brace at the start of a line, then counts braces to the matching
// close, so nested blocks stay inside the returned body. The keyword goes into the pattern
// unescaped and must hold no regex characters.
std::vector<std::string> WebServerConfigParsers::extractBraceBlocks(std::string_view text, std::string_view keyword) {
    const platform::Regex opening("(?m)^\\s*" + std::string(keyword) + "\\s*\\{");
    if (!opening.ok()) {
        return {};
    }
    std::vector<std::string> blocks;
    std::size_t searchFrom = 0;
    // A search from a start position keeps the whole text as context, so "^"
    // still means the beginning of a line and not the resume point.
    while (const auto match = opening.find(text, searchFrom)) {
        const std::size_t bodyStart = platform::Regex::offsetIn(text, (*match)[0]) + (*match)[0].size();
        // Resuming at the body and not behind it lets blocks nested in this one be found too, and
        // an unclosed block does not hide those after it.
        searchFrom = bodyStart;
        int depth = 1;
        std::size_t position = bodyStart;
        for (; position < text.size(); ++position) {
            if (text[position] == '{') {
                ++depth;
            } else if (text[position] == '}') {
                if (--depth == 0) {
                    break;
                }
            }
        }
        if (depth == 0) {
            blocks.emplace_back(text.substr(bodyStart, position - bodyStart));
        }
    }
    return blocks;
}

std::vector<std::string> WebServerConfigParsers::extractNginxServerNames(std::string_view block) {
    constexpr std::string_view kDirective = "server_name";
    for (std::string_view rawLine : platform::split(block, "\n")) {
        std::string_view line = trimmedOf(rawLine, kBlanks);
        if (line.starts_with('#') || !startsWithNameAndBlank(line, kDirective)) {
            continue;
        }
        std::string_view rest = trimmedOf(removingPrefix(line, kDirective.size()), "; \t");
        std::vector<std::string> names;
        for (std::string_view piece : splitDroppingEmpty(rest, kBlanks)) {
            auto name = cleanDomainToken(piece);
            if (!name) {
                continue;
            }
            const bool usable = !ignoredHosts().contains(*name) && !name->starts_with("*.") &&
                                name->find('$') == std::string::npos && name->find('~') == std::string::npos &&
                                name->find('.') != std::string::npos && !name->starts_with("www.");
            if (usable) {
                names.push_back(std::move(*name));
            }
        }
        if (!names.empty()) {
            return names;
        }
    }
    return {};
}

// The first line beginning with the directive decides, even when its value turns out empty. The
// block text includes nested locations, so a root inside one counts if it comes first.
std::optional<std::string> WebServerConfigParsers::extractNginxDirectiveValue(std::string_view name,
                                                                             std::string_view block) {
    for (std::string_view rawLine : platform::split(block, "\n")) {
        std::string_view line = trimmedOf(rawLine, kBlanks);
        if (line.starts_with('#') || !startsWithNameAndBlank(line, name)) {
            continue;
        }
        return unquoteConfigValue(trimmedOf(removingPrefix(line, name.size()), "; \t"));
    }
    return std::nullopt;
}

std::optional<std::string> WebServerConfigParsers::extractHerdSocketPHPVersion(std::string_view text) {
    static const platform::Regex pattern("\\$herd_sock_(\\d)(\\d)|php(\\d)\\.(\\d)");
    const auto groups = pattern.find(text);
    if (!groups) {
        return std::nullopt;
    }
    const auto& g = *groups;
    // A group that took no part in the match has a null data pointer, which tells the two forms
    // apart: "$herd_sock_83" gives 8.3 through groups 1 and 2, "php8.2" gives 8.2 through groups 3
    // and 4.
    if (g[1].data() != nullptr && g[2].data() != nullptr) {
        return std::string(g[1]) + "." + std::string(g[2]);
    }
    if (g[3].data() != nullptr && g[4].data() != nullptr) {
        return std::string(g[3]) + "." + std::string(g[4]);
    }
    return std::nullopt;
}

std::vector<ParsedVirtualHostRecord> WebServerConfigParsers::parseNginxConfig(
    std::string_view rawText, const std::optional<std::string>& fallbackDomain) {
    const std::string text = platform::replacingAll(rawText, "\r\n", "\n");

    static const platform::Regex isolatedVersion("ISOLATED_PHP_VERSION\\s*=\\s*([0-9]+\\.[0-9]+)");
    std::optional<std::string> fileVersion;
    if (const auto version = isolatedVersion.find(text)) {
        fileVersion = std::string((*version)[1]);
    }

    // The underscore is a word character, so the closing boundary keeps ssl_certificate_key from
    // matching.
    static const platform::Regex certificateDirective("\\bssl_certificate\\b");

    std::vector<std::string> blocks = extractBraceBlocks(text, "server");
    // Text without a server wrapper is read as a single block.
    if (blocks.empty()) {
        blocks.push_back(text);
    }

    MergedRecords records;
    for (const std::string& block : blocks) {
        std::optional<std::string> name;
        if (auto names = extractNginxServerNames(block); !names.empty()) {
            name = names.front();
        } else if (fallbackDomain) {
            // The fallback serves each block without a usable name, so several such blocks merge
            // into one record.
            name = cleanDomainToken(*fallbackDomain);
        }
        if (!name || isIgnoredHost(*name)) {
            continue;
        }

        ParsedVirtualHostRecord record;
        record.serverName = *name;
        record.httpsEnabled = (block.find("443") != std::string::npos && block.find("ssl") != std::string::npos) ||
                              certificateDirective.containsMatch(block);

        if (auto root = extractNginxDirectiveValue("root", block)) {
            std::string_view cleaned = trimmedOf(*root, "\"' ");
            // A root of "/" is treated as missing, so a later block of the same host can still
            // fill it in.
            if (!cleaned.empty() && cleaned != "/") {
                record.documentRoot = std::string(cleaned);
            }
        }
        if (auto target = extractNginxDirectiveValue("proxy_pass", block);
            target && startsWithHTTPScheme(platform::lowercased(*target))) {
            record.proxyPassURL = std::string(trimmedOf(*target, "/"));
        }
        // A version declared for the whole file outranks the one read from the block.
        record.phpVersionHint = fileVersion ? fileVersion : extractHerdSocketPHPVersion(block);
        records.add(std::move(record));
    }
    return records.take();
}

std::set<std::string> WebServerConfigParsers::parseNginxUpstreamNames(std::string_view text) {
    // The brace may follow on the next line. Names are stored in lower case, so a lookup must use
    // lower case as well.
    static const platform::Regex declaration("(?m)^[ \\t]*upstream[ \\t]+([^\\s{;#]+)\\s*\\{");
    std::set<std::string> names;
    for (const auto& match : declaration.findAll(text)) {
        names.insert(platform::lowercased(match[1]));
    }
    return names;
}

std::vector<ParsedVirtualHostRecord> WebServerConfigParsers::parseApacheVHosts(std::string_view rawText) {
    const std::string text = platform::replacingAll(rawText, "\r\n", "\n");
    // The flags ignore letter case and let the dot cross lines; the lazy body stops at the first
    // closing tag, so two sections are not read as one.
    static const platform::Regex section("(?is)<VirtualHost\\s+([^>]+)>(.*?)</VirtualHost>");

    MergedRecords records;
    for (const auto& match : section.findAll(text)) {
        const std::string_view addresses = match[1];
        const std::string_view body = match[2];
        std::optional<std::string> serverName;
        std::optional<std::string> documentRoot;
        std::optional<std::string> proxyTarget;
        bool https = addresses.find(":443") != std::string_view::npos;

        for (std::string_view rawLine : platform::split(body, "\n")) {
            std::string_view line = trimmedOf(rawLine, kBlanks);
            if (line.empty() || line.starts_with('#')) {
                continue;
            }
            // ASCII lower-casing keeps every byte in place, so the lengths 10 and 12 of the
            // directive names below can be cut from the original line, whose letter case matters
            // in paths.
            const std::string lower = platform::asciiLowercased(line);
            if (startsWithNameAndBlank(lower, "servername")) {
                serverName = cleanDomainToken(removingPrefix(line, 10));
            } else if (startsWithNameAndBlank(lower, "documentroot")) {
                documentRoot = unquoteConfigValue(removingPrefix(line, 12));
            } else if (startsWithNameAndBlank(lower, "proxypass")) {
                auto pieces = splitDroppingEmpty(line, kBlanks);
                for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
                    // Apache takes the target quoted as well ("http://..."),
                    // so the quotes go before the scheme is looked at.
                    const std::string_view target = trimmedOf(*piece, "\"'");
                    if (startsWithHTTPScheme(target)) {
                        proxyTarget = std::string(target);
                        break;
                    }
                }
            } else if (lower.starts_with("sslengine")) {
                // Neither the directive name nor "off" contains "on", so the whole line can be
                // searched.
                if (platform::lowercased(line).find("on") != std::string::npos) {
                    https = true;
                }
            }
        }

        if (!serverName || isIgnoredHost(*serverName) ||
            (documentRoot && documentRoot->find("dummy-host") != std::string::npos)) {
            continue;
        }
        records.add({*serverName, documentRoot, proxyTarget, https, std::nullopt});
    }
    return records.take();
}

struct WebServerConfigParsers::CaddyState {
    std::optional<std::string> address;
    std::vector<std::string> lines;
    std::set<std::string> recordedNames;
    std::vector<ParsedVirtualHostRecord> result;
};

void WebServerConfigParsers::flushBlock(CaddyState& state) {
    if (!state.address) {
        return;
    }
    const std::string address = std::move(*state.address);
    const std::vector<std::string> lines = std::move(state.lines);
    // The state is emptied before the checks below, so a block that is turned down leaves no lines
    // for the next one.
    state.address.reset();
    state.lines.clear();

    auto addresses = splitDroppingEmpty(address, ",");
    // Only the first of several addresses names the site. A bare port such as ":8080" and a
    // snippet such as "(common)" are not hosts.
    const std::string firstAddress = addresses.empty() ? std::string() : platform::trimmed(addresses.front());
    if (firstAddress.empty() || firstAddress.starts_with(':') || firstAddress.starts_with('(')) {
        return;
    }

    const std::string lowerAddress = platform::lowercased(firstAddress);
    const bool plain = lowerAddress.starts_with("http://");
    const bool secure = lowerAddress.starts_with("https://");
    // Schemes are removed by position in the lower-cased copy; both are ASCII,
    // so the positions hold in the original text as well.
    std::string withoutScheme = firstAddress;
    for (std::string_view scheme : {std::string_view("https://"), std::string_view("http://")}) {
        std::string lower = platform::asciiLowercased(withoutScheme);
        std::string kept;
        std::size_t start = 0;
        for (auto found = lower.find(scheme); found != std::string::npos; found = lower.find(scheme, start)) {
            kept.append(withoutScheme, start, found - start);
            start = found + scheme.size();
        }
        kept.append(withoutScheme, start);
        withoutScheme = kept;
    }
    auto name = cleanDomainToken(withoutScheme);
    if (!name || isIgnoredHost(*name)) {
        return;
    }

    bool https = secure;
    // An address without a scheme counts as HTTPS only when the body holds "tls "; a scheme
    // settles it here, though a tls line below still turns HTTPS on.
    if (!plain && !secure) {
        std::string joinedLines;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                joinedLines += '\n';
            }
            joinedLines += lines[i];
        }
        https = joinedLines.find("tls ") != std::string::npos;
    }

    std::optional<std::string> documentRoot;
    std::optional<std::string> proxyTarget;
    std::optional<std::string> phpVersion;
    static const platform::Regex versionPattern("(\\d+\\.\\d+)");
    for (const std::string& rawLine : lines) {
        const std::string line = platform::trimmed(rawLine);
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        if (line.starts_with("root ")) {
            auto pieces = splitDroppingEmpty(line, kBlanks);
            if (pieces.size() < 2) {
                continue;
            }
            std::string value;
            if (pieces.size() == 2) {
                value = std::string(pieces[1]);
            } else {
                // The "*" is a matcher and not part of the path: "root * /srv/my app" gives
                // "/srv/my app". Runs of blanks inside the path come out as single spaces.
                const std::size_t first = pieces[1] == "*" ? 2 : 1;
                value = platform::joined(std::span(pieces).subspan(first), " ");
            }
            documentRoot = unquoteConfigValue(value);
        } else if (line.starts_with("reverse_proxy ")) {
            auto pieces = splitDroppingEmpty(line, kBlanks);
            for (std::size_t i = 1; i < pieces.size(); ++i) {
                if (pieces[i].starts_with('/') || pieces[i].starts_with('@')) {
                    continue;
                }
                std::string upstream(trimmedOf(pieces[i], "\"'"));
                proxyTarget = upstream.find("://") != std::string::npos ? upstream : "http://" + upstream;
                break;
            }
        } else if (line.starts_with("php_fastcgi ")) {
            if (const auto version = phpVersion ? std::nullopt : versionPattern.find(line)) {
                phpVersion = std::string((*version)[1]);
            }
        } else if (line.starts_with("tls ")) {
            https = true;
        }
    }

    // A block with neither root nor proxy target gives no site. Since the name is recorded after
    // this test, such a block does not keep a later, complete one of the same name out.
    if ((!documentRoot && !proxyTarget) || state.recordedNames.contains(*name)) {
        return;
    }
    state.recordedNames.insert(*name);
    state.result.push_back({*name, documentRoot, proxyTarget, https, phpVersion});
}

std::vector<ParsedVirtualHostRecord> WebServerConfigParsers::parseCaddyfile(std::string_view rawText) {
    const std::string text = platform::replacingAll(rawText, "\r\n", "\n");
    CaddyState state;
    int depth = 0;
    for (std::string_view rawLine : platform::split(text, "\n")) {
        const std::string line = platform::trimmed(rawLine);
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        if (depth > 0) {
            // Braces are counted over the whole line, and lines of nested blocks are stored with
            // the rest, so flushBlock also sees a root inside a handle block.
            for (char c : line) {
                depth += c == '{' ? 1 : c == '}' ? -1 : 0;
            }
            // The line that closes the block is not stored. A block still open when the text ends
            // is never flushed and gives no record.
            if (depth < 1) {
                flushBlock(state);
                depth = 0;
            } else {
                state.lines.push_back(line);
            }
            continue;
        }
        const auto brace = line.find('{');
        if (brace == std::string::npos) {
            continue;
        }
        std::string address = platform::trimmed(std::string_view(line).substr(0, brace));
        // A block without an address is not entered; its plain lines and closing brace hold no "{"
        // and are passed over like other top-level text.
        if (address.empty()) {
            continue;
        }
        state.address = std::move(address);
        const std::string rest = line.substr(brace + 1);
        // A closing brace on the opening line makes a one-line block: "shop.test { root * /srv }"
        // stores " root * /srv " and is flushed at once, with depth still 0.
        if (rest.find('}') != std::string::npos) {
            state.lines.push_back(platform::replacingAll(rest, "}", ""));
            flushBlock(state);
        } else {
            if (!platform::trimmed(rest).empty()) {
                state.lines.push_back(rest);
            }
            depth = 1;
        }
    }
    return state.result;
}

} // namespace zentoquarn
