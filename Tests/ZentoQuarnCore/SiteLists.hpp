#pragma once

#include "ZentoQuarnCore/Models/LocalSite.hpp"

#include <string>
#include <vector>

// The domains of a site list in its order: what a user sees in `sites`.
inline std::vector<std::string> domainsOf(const std::vector<zentoquarn::LocalSite>& sites) {
    std::vector<std::string> result;
    result.reserve(sites.size());
    for (const auto& site : sites) {
        result.push_back(site.domain);
    }
    return result;
}
