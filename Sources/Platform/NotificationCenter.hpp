#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

struct Notification {
    std::string name;
    // What the poster attached (for example the new language); empty when nothing.
    std::any object;
};

// An in-process notification center: observers register a block for a name,
// and `post` calls every block registered for that name synchronously, on the
// posting thread, outside the center's lock (a block may post or remove
// observers itself).
class NotificationCenter {
public:
    using Block = std::function<void(const Notification&)>;

    // Keeps a block registered; destroying (or resetting) it removes the block.
    // A post already running on another thread may still call the block once.
    class Observation {
    public:
        Observation() = default;
        Observation(Observation&& other) noexcept;
        Observation& operator=(Observation&& other) noexcept;
        ~Observation();
        void reset();

    private:
        friend class NotificationCenter;
        Observation(NotificationCenter* center, std::uint64_t id) : center_(center), id_(id) {}
        NotificationCenter* center_ = nullptr;
        std::uint64_t id_ = 0;
    };

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process-wide center; it lives until the process ends.
    static NotificationCenter& defaultCenter();

    [[nodiscard]] Observation addObserver(std::string name, Block block);
    void post(const std::string& name, std::any object = {});

private:
    void removeObserver(std::uint64_t id);

    struct Entry {
        std::string name;
        std::shared_ptr<const Block> block;
    };

    std::mutex mutex_;
    std::uint64_t nextID_ = 1;
    std::map<std::uint64_t, Entry> observers_;
};

} // namespace platform
