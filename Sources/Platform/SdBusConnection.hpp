#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <systemd/sd-bus.h>
#include <thread>

namespace platform {

struct SdBusMessageDeleter {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using SdBusMessagePtr = std::unique_ptr<sd_bus_message, SdBusMessageDeleter>;

// A private connection to the user's session bus. Once `startDispatching` has
// run, only its own thread touches it (sd-bus connections are not
// thread-safe): the thread processes what arrives and calls the callbacks
// registered on `slot()`. The destructor wakes and joins the thread, drops the
// slot, then flushes and closes the connection, so an owner that declares it
// after the state its callbacks use is never called back half-destroyed.
class SdBusConnection {
public:
    // A connection of its own; nullptr when there is no session bus.
    static std::unique_ptr<SdBusConnection> openSession();

    ~SdBusConnection();
    SdBusConnection(const SdBusConnection&) = delete;
    SdBusConnection& operator=(const SdBusConnection&) = delete;

    sd_bus* get() const { return bus_; }
    // Where sd_bus_add_object or sd_bus_add_match keeps the registration.
    sd_bus_slot** slot() { return &slot_; }

    // Starts the dispatching thread; false when it could not be set up.
    bool startDispatching();
    bool isDispatching() const { return thread_.joinable(); }

    // Runs `job` on the dispatching thread, after the jobs posted before it:
    // the way other threads use the connection. False (the job dropped) when
    // the connection is not dispatching; jobs still queued when the thread
    // stops (destruction, or the bus went away) are dropped too.
    bool post(std::function<void()> job);

private:
    explicit SdBusConnection(sd_bus* bus) : bus_(bus) {}
    void run();

    sd_bus* bus_;
    sd_bus_slot* slot_ = nullptr;
    int wakeFd_ = -1;
    std::atomic<bool> stopping_ = false;
    std::mutex jobsMutex_;
    std::deque<std::function<void()>> jobs_;
    bool stopped_ = false; // the thread ran out; guarded by jobsMutex_
    std::thread thread_;
};

} // namespace platform
