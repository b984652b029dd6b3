#pragma once

#include "ZentoQuarnCore/Models/LocalSite.hpp"

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zentoquarn {

// Which site answers a host name, and the switches that shape the answers,
// as one configuration push gave them. Built once and never changed: the
// server publishes a new table as a whole, so a request finds its site
// without taking a lock.
class QuarnRouteTable {
public:
    // Where a reverse-proxy site's target points; nothing when it names no host.
    struct ProxyTarget {
        std::string host;
        std::uint16_t port = 0;
        bool usesTLS = false;
        bool operator==(const ProxyTarget&) const = default;
    };
    static std::optional<ProxyTarget> parseProxyTarget(const std::optional<std::string>& proxyTargetURL);

    // The defaults before the first push: no sites, the three wildcard TLDs.
    QuarnRouteTable();
    // The sites as given (disabled ones are kept for the dashboard but never
    // routed); an empty TLD list stands for "test".
    QuarnRouteTable(std::vector<LocalSite> sites, std::vector<std::string> configuredTLDs, bool portBridgeActive,
                    bool autoRedirectHTTPToHTTPS, bool includeHSTSHeader);

    const std::vector<LocalSite>& sites() const { return sites_; }
    const std::vector<std::string>& configuredTLDs() const { return configuredTLDs_; }
    const std::string& firstTLD() const { return configuredTLDs_.front(); }
    bool portBridgeActive() const { return portBridgeActive_; }
    bool autoRedirectHTTPToHTTPS() const { return autoRedirectHTTPToHTTPS_; }
    bool includeHSTSHeader() const { return includeHSTSHeader_; }

    // The enabled site answering `host` (trimmed, without dots at its ends,
    // any letter case): the first site with that exact domain or alias, else
    // the one with the longest parent name (on equal names, the first in
    // table order). Nothing when none does.
    const LocalSite* find(std::string_view host) const;

    // The parsed proxy target of `site`, one of this table's own sites (as
    // `find` gave it); a null pointer for a site of another table.
    const std::optional<ProxyTarget>* proxyTarget(const LocalSite& site) const;

private:
    std::vector<LocalSite> sites_;
    // Each site's proxy target, parsed once with the table rather than on
    // every request (the URL parser is a heavy call), in `sites_` order.
    std::vector<std::optional<ProxyTarget>> proxyTargets_;
    std::vector<std::string> configuredTLDs_;
    bool portBridgeActive_ = false;
    bool autoRedirectHTTPToHTTPS_ = true;
    bool includeHSTSHeader_ = false;
    // Looked up by a view of the request's name, so no copy is made.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
    };
    // Every domain and alias of an enabled site, to the first site in table
    // order that names it (its domain before its aliases).
    std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> siteByName_;
    // The lengths those names come in (longer ones share the last mark): a
    // parent name of another length is not looked up at all.
    static constexpr std::size_t kLengthMarks = 256;
    std::bitset<kLengthMarks> nameLengths_;
    bool hasName(std::string_view name) const {
        return nameLengths_[std::min(name.size(), kLengthMarks - 1)];
    }
};

} // namespace zentoquarn
