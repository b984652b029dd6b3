#pragma once

#include "ZentoQuarnCore/Models/ParsedVirtualHostRecord.hpp"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zentoquarn {

// Pure readers of the virtual hosts that nginx, Apache and Caddy files declare.
// They touch no file and never fail: text they cannot use yields fewer records.
// Only the handful of directives the importer needs are recognised.
class WebServerConfigParsers {
public:
    WebServerConfigParsers() = delete;

    // nginx `server` blocks; `fallbackDomain` names a block without a usable
    // `server_name`. Blocks naming the same host are merged.
    static std::vector<ParsedVirtualHostRecord> parseNginxConfig(std::string_view text,
                                                                 const std::optional<std::string>& fallbackDomain);

    // The names of the nginx `upstream` blocks the text declares, lower-cased.
    static std::set<std::string> parseNginxUpstreamNames(std::string_view text);

    // Apache <VirtualHost> sections, merged by server name.
    static std::vector<ParsedVirtualHostRecord> parseApacheVHosts(std::string_view text);

    // Caddyfile site blocks; the first block for a name wins.
    static std::vector<ParsedVirtualHostRecord> parseCaddyfile(std::string_view text);

private:
    static std::optional<std::string> cleanDomainToken(std::string_view token);
    static bool isIgnoredHost(std::string_view host);
    static std::optional<std::string> unquoteConfigValue(std::string_view value);
    static std::vector<std::string> extractBraceBlocks(std::string_view text, std::string_view keyword);
    static std::vector<std::string> extractNginxServerNames(std::string_view block);
    static std::optional<std::string> extractNginxDirectiveValue(std::string_view name, std::string_view block);
    static std::optional<std::string> extractHerdSocketPHPVersion(std::string_view text);

    struct CaddyState;
    static void flushBlock(CaddyState& state);
};

} // namespace zentoquarn
