#include "ZentoQuarnCore/Engine/QuarnRouteTable.hpp"

#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"

#include <utility>

namespace zentoquarn {

namespace {

std::string normalizedHost(std::string_view host) {
    const std::string text = platform::trimmed(host);
    std::string_view view = text;
    while (!view.empty() && view.front() == '.') view.remove_prefix(1);
    while (!view.empty() && view.back() == '.') view.remove_suffix(1);
    return platform::lowercased(view);
}

} // namespace

QuarnRouteTable::QuarnRouteTable() : QuarnRouteTable({}, {"test", "localtest", "zento"}, false, true, false) {}

QuarnRouteTable::QuarnRouteTable(std::vector<LocalSite> sites, std::vector<std::string> configuredTLDs,
                                 bool portBridgeActive, bool autoRedirectHTTPToHTTPS, bool includeHSTSHeader)
    : sites_(std::move(sites)), configuredTLDs_(std::move(configuredTLDs)), portBridgeActive_(portBridgeActive),
      autoRedirectHTTPToHTTPS_(autoRedirectHTTPToHTTPS), includeHSTSHeader_(includeHSTSHeader) {
    if (configuredTLDs_.empty()) configuredTLDs_ = {std::string(defaultTLD)};
    for (std::size_t index = 0; index < sites_.size(); ++index) {
        const LocalSite& site = sites_[index];
        if (!site.isEnabled) continue;
        // Names are compared as stored: the registry stores them lower-case.
        if (!site.domain.empty()) siteByName_.try_emplace(site.domain, index);
        for (const std::string& alias : site.aliases) {
            if (!alias.empty()) siteByName_.try_emplace(alias, index);
        }
    }
}

const LocalSite* QuarnRouteTable::find(std::string_view host) const {
    const std::string name = normalizedHost(host);
    if (name.empty()) return nullptr;
    if (const auto exact = siteByName_.find(name); exact != siteByName_.end()) return &sites_[exact->second];
    // Parent names from the longest down: each is what follows a dot, with
    // at least one character before that dot. Of two names that both end
    // the host, the longer one is always the one found first.
    for (std::size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1)) {
        if (dot == 0) continue;
        const auto parent = siteByName_.find(name.substr(dot + 1));
        if (parent != siteByName_.end()) return &sites_[parent->second];
    }
    return nullptr;
}

} // namespace zentoquarn
