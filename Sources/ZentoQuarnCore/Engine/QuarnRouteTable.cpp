#include "ZentoQuarnCore/Engine/QuarnRouteTable.hpp"

#include "Platform/Text.hpp"
#include "Platform/URLComponents.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoQuarnCore/Models/ZentoQuarnSettings.hpp"

#include <algorithm>
#include <utility>

namespace zentoquarn {

namespace {

// Plain lower-case ASCII: what a request's host name nearly always is. It is
// looked up as it stands, without a copy.
bool isPlainLowercaseASCII(std::string_view host) {
    for (const char c : host) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || (c >= 'A' && c <= 'Z')) return false;
    }
    return true;
}

std::string_view hostWithoutOuterDots(std::string_view view) {
    while (!view.empty() && view.front() == '.') view.remove_prefix(1);
    while (!view.empty() && view.back() == '.') view.remove_suffix(1);
    return view;
}

} // namespace

QuarnRouteTable::QuarnRouteTable() : QuarnRouteTable({}, {"test", "localtest", "zento"}, false, true, false) {}

QuarnRouteTable::QuarnRouteTable(std::vector<LocalSite> sites, std::vector<std::string> configuredTLDs,
                                 bool portBridgeActive, bool autoRedirectHTTPToHTTPS, bool includeHSTSHeader)
    : sites_(std::move(sites)), configuredTLDs_(std::move(configuredTLDs)), portBridgeActive_(portBridgeActive),
      autoRedirectHTTPToHTTPS_(autoRedirectHTTPToHTTPS), includeHSTSHeader_(includeHSTSHeader) {
    if (configuredTLDs_.empty()) configuredTLDs_ = {std::string(ZentoQuarnSettings::defaultTLD)};
    proxyTargets_.reserve(sites_.size());
    for (const LocalSite& site : sites_) {
        proxyTargets_.push_back(site.kind == SiteServingKind::reverseProxy ? parseProxyTarget(site.proxyTargetURL)
                                                                           : std::nullopt);
    }
    for (std::size_t index = 0; index < sites_.size(); ++index) {
        const LocalSite& site = sites_[index];
        if (!site.isEnabled) continue;
        // Names are compared as stored: the registry stores them lower-case.
        if (!site.domain.empty()) siteByName_.try_emplace(site.domain, index);
        for (const std::string& alias : site.aliases) {
            if (!alias.empty()) siteByName_.try_emplace(alias, index);
        }
    }
    for (const auto& [name, index] : siteByName_) nameLengths_.set(std::min(name.size(), kLengthMarks - 1));
}

std::optional<QuarnRouteTable::ProxyTarget>
QuarnRouteTable::parseProxyTarget(const std::optional<std::string>& proxyTargetURL) {
    std::string text = platform::trimmed(proxyTargetURL.value_or(""));
    if (text.find("://") == std::string::npos) text = "http://" + text;
    const auto url = platform::parseURLComponents(text);
    if (!url || url->host.empty()) return std::nullopt;
    ProxyTarget target;
    target.host = url->host;
    target.usesTLS = url->scheme == "https";
    target.port = url->port ? static_cast<std::uint16_t>(std::min<unsigned long>(*url->port, 65'535))
                            : (target.usesTLS ? 443 : 80);
    return target;
}

const std::optional<QuarnRouteTable::ProxyTarget>* QuarnRouteTable::proxyTarget(const LocalSite& site) const {
    // Told by address: a site of another table (one pushed since) is not ours.
    const LocalSite* const first = sites_.data();
    const std::less<const LocalSite*> before;
    if (before(&site, first) || !before(&site, first + sites_.size())) return nullptr;
    return &proxyTargets_[static_cast<std::size_t>(&site - first)];
}

const LocalSite* QuarnRouteTable::find(std::string_view host) const {
    std::string normalized;
    std::string_view name;
    if (isPlainLowercaseASCII(host)) {
        name = hostWithoutOuterDots(host);
    } else {
        normalized = platform::lowercased(hostWithoutOuterDots(platform::trimmed(host)));
        name = normalized;
    }
    if (name.empty()) return nullptr;
    if (hasName(name)) {
        if (const auto exact = siteByName_.find(name); exact != siteByName_.end()) return &sites_[exact->second];
    }
    // Parent names from the longest down: each is what follows a dot, with
    // at least one character before that dot. Of two names that both end
    // the host, the longer one is always the one found first.
    for (std::size_t dot = name.find('.'); dot != std::string_view::npos; dot = name.find('.', dot + 1)) {
        if (dot == 0 || !hasName(name.substr(dot + 1))) continue;
        const auto parent = siteByName_.find(name.substr(dot + 1));
        if (parent != siteByName_.end()) return &sites_[parent->second];
    }
    return nullptr;
}

} // namespace zentoquarn
