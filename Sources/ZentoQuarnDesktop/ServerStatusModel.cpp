/*
 * Stores one row per server and the site count, and emits changed only when a set call alters what
 * is stored.
 */
#include "ZentoQuarnDesktop/ServerStatusModel.hpp"

#include <algorithm>

namespace zentoquarn {

std::optional<std::string> ServerStatusModel::status(const std::string& server) const {
    const auto row = std::find_if(rows_.begin(), rows_.end(), [&](const Row& each) { return each.server == server; });
    if (row == rows_.end()) return std::nullopt;
    return row->status;
}

void ServerStatusModel::setStatus(const std::string& server, const std::string& status) {
    auto row = std::find_if(rows_.begin(), rows_.end(), [&](const Row& each) { return each.server == server; });
    if (row == rows_.end()) {
        // New servers go to the end and rows are never moved or removed, which keeps the order of
        // first reports.
        rows_.push_back({server, status});
    } else if (row->status == status) {
        return;
    } else {
        row->status = status;
    }
    emit changed();
}

void ServerStatusModel::setSiteCount(std::size_t count) {
    // An absent count equals no number, so a first count of 0 still emits.
    if (siteCount_ == count) return;
    siteCount_ = count;
    emit changed();
}

} // namespace zentoquarn
