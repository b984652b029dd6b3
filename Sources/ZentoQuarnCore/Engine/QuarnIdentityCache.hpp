#pragma once

#include "Platform/TLSIdentity.hpp"

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

namespace zentoquarn {

// One cached identity; the cache keeps one per certificate name.
struct CachedQuarnIdentity {
    platform::TLSIdentity identity;
};

// The certificate authority's in-memory identities, least recently used first
// out. Not thread-safe: its owner holds a lock around every call. A lookup or a
// store is one hash lookup and one list splice, so the HTTPS path can ask on
// every connection.
class QuarnIdentityCache {
public:
    explicit QuarnIdentityCache(std::size_t capacity) : capacity_(capacity) {}

    // A hit also marks the name as the most recently used.
    std::optional<platform::TLSIdentity> lookup(const std::string& name);
    // Replaces any older entry of the name, then drops the least recently used
    // names while more than the capacity are held.
    void store(const std::string& name, const platform::TLSIdentity& identity);
    void remove(const std::string& name);
    // Drops every identity whose chain does not end in `root`; returns how
    // many were dropped.
    std::size_t removeUnlessIssuedBy(const platform::X509Certificate& root);
    void clear();

    bool contains(const std::string& name) const { return entries_.count(name) != 0; }
    std::size_t size() const { return entries_.size(); }
    std::size_t capacity() const { return capacity_; }

private:
    struct Entry {
        CachedQuarnIdentity cached;
        std::list<std::string>::iterator recency;
    };

    std::size_t capacity_;
    // Names from least to most recently used.
    std::list<std::string> recency_;
    std::unordered_map<std::string, Entry> entries_;
};

} // namespace zentoquarn
