#include "ZentoQuarnCore/Engine/QuarnIdentityCache.hpp"

namespace zentoquarn {

std::optional<platform::TLSIdentity> QuarnIdentityCache::lookup(const std::string& name) {
    auto found = entries_.find(name);
    if (found == entries_.end()) {
        return std::nullopt;
    }
    recency_.splice(recency_.end(), recency_, found->second.recency);
    return found->second.cached.identity;
}

void QuarnIdentityCache::store(const std::string& name, const platform::TLSIdentity& identity) {
    auto found = entries_.find(name);
    if (found != entries_.end()) {
        found->second.cached.identity = identity;
        recency_.splice(recency_.end(), recency_, found->second.recency);
    } else {
        recency_.push_back(name);
        entries_.emplace(name, Entry{CachedQuarnIdentity{identity}, std::prev(recency_.end())});
    }
    while (entries_.size() > capacity_) {
        entries_.erase(recency_.front());
        recency_.pop_front();
    }
}

void QuarnIdentityCache::remove(const std::string& name) {
    auto found = entries_.find(name);
    if (found == entries_.end()) {
        return;
    }
    recency_.erase(found->second.recency);
    entries_.erase(found);
}

std::size_t QuarnIdentityCache::removeUnlessIssuedBy(const platform::X509Certificate& root) {
    std::size_t removed = 0;
    for (auto entry = entries_.begin(); entry != entries_.end();) {
        const auto& chain = entry->second.cached.identity.chain();
        if (!chain.empty() && chain.back() == root) {
            ++entry;
            continue;
        }
        recency_.erase(entry->second.recency);
        entry = entries_.erase(entry);
        ++removed;
    }
    return removed;
}

void QuarnIdentityCache::clear() {
    entries_.clear();
    recency_.clear();
}

} // namespace zentoquarn
