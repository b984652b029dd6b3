#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zentoquarn {

// One command of a "zentoquarn:" link (from a browser, another application or
// a script) for the desktop host to act on. Parsing only reads the link.
struct QuarnURLCommand {
    enum class Kind {
        openSite,      // value: the site's domain, lowercased
        parkFolder,    // value: the folder path, "~" expanded
        toggleTLS,     // value: the site's domain, lowercased
        setPrimaryTLD, // value: the sanitized TLD
        startAll,
        stopAll,
        secureAll,
        openStudio,
    };

    Kind kind;
    // Empty for the kinds without a value.
    std::string value;

    static QuarnURLCommand openSite(std::string domain) { return {Kind::openSite, std::move(domain)}; }
    static QuarnURLCommand parkFolder(std::string path) { return {Kind::parkFolder, std::move(path)}; }
    static QuarnURLCommand toggleTLS(std::string domain) { return {Kind::toggleTLS, std::move(domain)}; }
    static QuarnURLCommand setPrimaryTLD(std::string tld) { return {Kind::setPrimaryTLD, std::move(tld)}; }
    static QuarnURLCommand startAll() { return {Kind::startAll, {}}; }
    static QuarnURLCommand stopAll() { return {Kind::stopAll, {}}; }
    static QuarnURLCommand secureAll() { return {Kind::secureAll, {}}; }
    static QuarnURLCommand openStudio() { return {Kind::openStudio, {}}; }

    // "zentoquarn://<action>?<name>=<value>&..." (or "zentoquarn:<action>?...")
    // as a command; absent for another scheme, a malformed URL, an unknown
    // action or a missing or rejected required parameter.
    static std::optional<QuarnURLCommand> parse(std::string_view url);

    bool operator==(const QuarnURLCommand&) const = default;
};

} // namespace zentoquarn
