#include "Platform/NotificationCenter.hpp"

#include <utility>
#include <vector>

namespace platform {

NotificationCenter::Observation::Observation(Observation&& other) noexcept
    : center_(std::exchange(other.center_, nullptr)), id_(std::exchange(other.id_, 0)) {}

NotificationCenter::Observation& NotificationCenter::Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        reset();
        center_ = std::exchange(other.center_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

NotificationCenter::Observation::~Observation() { reset(); }

void NotificationCenter::Observation::reset() {
    if (center_ != nullptr) {
        center_->removeObserver(id_);
        center_ = nullptr;
    }
}

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed, so observations that end during static destruction are safe.
    static auto* center = new NotificationCenter();
    return *center;
}

NotificationCenter::Observation NotificationCenter::addObserver(std::string name, Block block) {
    std::lock_guard lock(mutex_);
    std::uint64_t id = nextID_++;
    observers_.emplace(id, Entry{std::move(name), std::make_shared<const Block>(std::move(block))});
    return Observation(this, id);
}

void NotificationCenter::removeObserver(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    observers_.erase(id);
}

void NotificationCenter::post(const std::string& name, std::any object) {
    std::vector<std::shared_ptr<const Block>> blocks;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, entry] : observers_) {
            if (entry.name == name) {
                blocks.push_back(entry.block);
            }
        }
    }
    const Notification notification{name, std::move(object)};
    for (const auto& block : blocks) {
        (*block)(notification);
    }
}

} // namespace platform
