/*
 * Keeps a layout's items in a vector and marks the layout for recalculation whenever one is added
 * or taken.
 */
#include "ZentoKit/Design/ZentoItemListLayout.hpp"

namespace zentokit {

ZentoItemListLayout::~ZentoItemListLayout() {
    for (QLayoutItem* item : items_) {
        // Deleting a widget's layout item leaves the widget alone, as its parent widget owns it.
        delete item;
    }
}

void ZentoItemListLayout::addItem(QLayoutItem* item) {
    items_.push_back(item);
    invalidate();
}

int ZentoItemListLayout::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* ZentoItemListLayout::itemAt(int index) const {
    // Qt walks a layout by raising the index until it gets null, so a position past the end is a
    // normal request.
    if (index < 0 || index >= count()) {
        return nullptr;
    }
    return items_[static_cast<std::size_t>(index)];
}

QLayoutItem* ZentoItemListLayout::takeAt(int index) {
    if (index < 0 || index >= count()) {
        return nullptr;
    }
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    // Later items move down by one, and the caller now owns the item taken.
    items_.erase(items_.begin() + index);
    invalidate();
    return item;
}

} // namespace zentokit
