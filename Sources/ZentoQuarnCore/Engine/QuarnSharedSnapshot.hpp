#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>

namespace zentoquarn {

// A value replaced as a whole now and then (by a configuration push) and read
// by every request on every worker thread.
//
// Reading a std::atomic<std::shared_ptr> writes twice to memory all readers
// share: the lock bit inside the atomic and the reference count of the one
// control block. Done for every request on every worker, those cache lines
// travel between the cores and the workers wait on each other. Here each
// thread keeps a hold of its own on the current value, under a control block
// of its own, and a read only reads a generation number that changes when
// the value does: the shared lines stay in every core's cache.
template <typename T> class QuarnSharedSnapshot {
public:
    explicit QuarnSharedSnapshot(std::shared_ptr<const T> initial) { store(std::move(initial)); }

    QuarnSharedSnapshot(const QuarnSharedSnapshot&) = delete;
    QuarnSharedSnapshot& operator=(const QuarnSharedSnapshot&) = delete;

    void store(std::shared_ptr<const T> value) {
        current_.store(std::move(value), std::memory_order_release);
        // After the value: a reader that sees the new number finds this value
        // or a later one.
        generation_.store(nextGeneration(), std::memory_order_release);
    }

    // The current value, or for a moment while a store is under way the one
    // before it.
    std::shared_ptr<const T> load() const {
        // Generations are unique in the process, so a hold left by another
        // snapshot (or one already gone) never passes for this one's.
        thread_local Held held;
        const std::uint64_t generation = generation_.load(std::memory_order_acquire);
        if (held.generation != generation) {
            std::shared_ptr<const T> shared = current_.load(std::memory_order_acquire);
            const T* value = shared.get();
            held.value = std::shared_ptr<const T>(value, [keep = std::move(shared)](const T*) {});
            held.generation = generation;
        }
        return held.value;
    }

private:
    struct Held {
        std::uint64_t generation = 0;
        std::shared_ptr<const T> value;
    };

    static std::uint64_t nextGeneration() {
        static std::atomic<std::uint64_t> last{0};
        return last.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    // Read by every request: on a cache line of its own, so that no write to
    // a neighbour takes it away from the readers' caches.
    alignas(64) std::atomic<std::uint64_t> generation_{0};
    alignas(64) std::atomic<std::shared_ptr<const T>> current_;
};

} // namespace zentoquarn
