#include "Platform/DistributedNotificationCenter.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

const std::string kObjectPath(DistributedNotificationCenter::objectPath);
const std::string kInterface(DistributedNotificationCenter::interfaceName);
const std::string kMember(DistributedNotificationCenter::memberName);

struct BusDeleter {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageDeleter {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using BusPtr = std::unique_ptr<sd_bus, BusDeleter>;
using MessagePtr = std::unique_ptr<sd_bus_message, MessageDeleter>;

BusPtr openSessionBus() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        return nullptr;
    }
    return BusPtr(bus);
}

// A match rule value is a quoted string in which an apostrophe cannot appear;
// it is written by closing the quote, escaping it and opening a new quote.
std::string quotedMatchValue(std::string_view value) {
    std::string out = "'";
    for (char c : value) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += "'";
    return out;
}

int appendNotification(sd_bus_message* message, std::string_view name, const std::optional<std::string>& object,
                       const DistributedNotificationCenter::UserInfo& userInfo) {
    const std::string nameText(name);
    int rc = sd_bus_message_append(message, "ss", nameText.c_str(), object ? object->c_str() : "");
    if (rc < 0) {
        return rc;
    }
    if ((rc = sd_bus_message_open_container(message, 'a', "{ss}")) < 0) {
        return rc;
    }
    for (const auto& [key, value] : userInfo) {
        if ((rc = sd_bus_message_append(message, "{ss}", key.c_str(), value.c_str())) < 0) {
            return rc;
        }
    }
    return sd_bus_message_close_container(message);
}

std::optional<DistributedNotificationCenter::Notification> readNotification(sd_bus_message* message) {
    const char* name = nullptr;
    const char* object = nullptr;
    if (sd_bus_message_read(message, "ss", &name, &object) < 0) {
        return std::nullopt;
    }
    DistributedNotificationCenter::Notification notification;
    notification.name = name;
    if (object[0] != '\0') {
        notification.object = object;
    }
    if (sd_bus_message_enter_container(message, 'a', "{ss}") < 0) {
        return std::nullopt;
    }
    const char* key = nullptr;
    const char* value = nullptr;
    int rc = 0;
    while ((rc = sd_bus_message_read(message, "{ss}", &key, &value)) > 0) {
        notification.userInfo[key] = value;
    }
    if (rc < 0 || sd_bus_message_exit_container(message) < 0) {
        return std::nullopt;
    }
    return notification;
}

// Milliseconds until the bus's next deadline, for poll(); -1 for none.
int pollTimeout(sd_bus* bus) {
    std::uint64_t deadline = 0;
    if (sd_bus_get_timeout(bus, &deadline) < 0 || deadline == UINT64_MAX) {
        return -1;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t nowMicros =
        static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
    if (deadline <= nowMicros) {
        return 0;
    }
    return static_cast<int>(std::min<std::uint64_t>((deadline - nowMicros + 999) / 1000, 60000));
}

} // namespace

// One private bus connection per observation, touched only by its own thread
// once started (sd-bus connections are not thread-safe); the destructor wakes
// the thread through an event file descriptor.
struct DistributedNotificationCenter::Observation::Listener {
    std::string name;
    Handler handler;
    BusPtr bus;
    sd_bus_slot* slot = nullptr;
    int wakeFd = -1;
    std::thread thread;

    ~Listener() {
        if (thread.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(wakeFd, &one, sizeof one);
            thread.join();
        }
        if (slot != nullptr) {
            sd_bus_slot_unref(slot);
        }
        if (wakeFd >= 0) {
            ::close(wakeFd);
        }
    }

    static int onSignal(sd_bus_message* message, void* userData, sd_bus_error*) {
        auto* self = static_cast<Listener*>(userData);
        if (auto notification = readNotification(message); notification && notification->name == self->name) {
            self->handler(*notification);
        }
        return 0;
    }

    void run() {
        sd_bus* raw = bus.get();
        for (;;) {
            int rc = sd_bus_process(raw, nullptr);
            if (rc < 0) {
                return; // the bus went away: nothing more can arrive
            }
            if (rc > 0) {
                continue;
            }
            pollfd fds[2] = {{sd_bus_get_fd(raw), static_cast<short>(sd_bus_get_events(raw)), 0},
                             {wakeFd, POLLIN, 0}};
            if (::poll(fds, 2, pollTimeout(raw)) < 0 && errno != EINTR) {
                return;
            }
            if ((fds[1].revents & POLLIN) != 0) {
                return;
            }
        }
    }
};

DistributedNotificationCenter::Observation::Observation(std::unique_ptr<Listener> listener)
    : listener_(std::move(listener)) {}
DistributedNotificationCenter::Observation::Observation(Observation&&) noexcept = default;
DistributedNotificationCenter::Observation& DistributedNotificationCenter::Observation::operator=(
    Observation&&) noexcept = default;
DistributedNotificationCenter::Observation::~Observation() = default;

bool DistributedNotificationCenter::Observation::isListening() const {
    return listener_ != nullptr && listener_->thread.joinable();
}

void DistributedNotificationCenter::post(std::string_view name, const std::optional<std::string>& object,
                                         const UserInfo& userInfo) {
    BusPtr bus = openSessionBus();
    if (!bus) {
        return; // no session bus: nobody could be listening
    }
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_signal(bus.get(), &raw, kObjectPath.c_str(), kInterface.c_str(), kMember.c_str()) < 0) {
        return;
    }
    MessagePtr message(raw);
    if (appendNotification(message.get(), name, object, userInfo) < 0) {
        return; // text the bus cannot carry (not UTF-8, embedded NUL)
    }
    if (sd_bus_send(bus.get(), message.get(), nullptr) < 0) {
        return;
    }
    sd_bus_flush(bus.get());
}

DistributedNotificationCenter::Observation DistributedNotificationCenter::observe(std::string name,
                                                                                  Handler handler) {
    auto listener = std::make_unique<Observation::Listener>();
    listener->name = std::move(name);
    listener->handler = std::move(handler);
    listener->bus = openSessionBus();
    if (!listener->bus) {
        return Observation(std::move(listener));
    }
    const std::string rule = "type='signal',path=" + quotedMatchValue(kObjectPath) +
                             ",interface=" + quotedMatchValue(kInterface) + ",member=" + quotedMatchValue(kMember) +
                             ",arg0=" + quotedMatchValue(listener->name);
    listener->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (listener->wakeFd < 0 ||
        sd_bus_add_match(listener->bus.get(), &listener->slot, rule.c_str(), &Observation::Listener::onSignal,
                         listener.get()) < 0) {
        return Observation(std::move(listener));
    }
    listener->thread = std::thread([raw = listener.get()] { raw->run(); });
    return Observation(std::move(listener));
}

} // namespace platform
