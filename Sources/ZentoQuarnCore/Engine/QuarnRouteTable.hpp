#pragma once

#include "ZentoQuarnCore/Models/LocalSite.hpp"

#include <cstddef>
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
    static constexpr std::string_view defaultTLD = "test";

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

private:
    std::vector<LocalSite> sites_;
    std::vector<std::string> configuredTLDs_;
    bool portBridgeActive_ = false;
    bool autoRedirectHTTPToHTTPS_ = true;
    bool includeHSTSHeader_ = false;
    // Every domain and alias of an enabled site, to the first site in table
    // order that names it (its domain before its aliases).
    std::unordered_map<std::string, std::size_t> siteByName_;
};

} // namespace zentoquarn
