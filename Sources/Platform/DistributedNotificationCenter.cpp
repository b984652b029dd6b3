#include "Platform/DistributedNotificationCenter.hpp"

#include "Platform/SdBusConnection.hpp"

#include <utility>

namespace platform {

namespace {

const std::string kObjectPath(DistributedNotificationCenter::objectPath);
const std::string kInterface(DistributedNotificationCenter::interfaceName);
const std::string kMember(DistributedNotificationCenter::memberName);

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

} // namespace

// One private bus connection per observation, dispatched on its own thread.
struct DistributedNotificationCenter::Observation::Listener {
    std::string name;
    Handler handler;
    std::unique_ptr<SdBusConnection> bus; // last: stopped before the members its callback reads

    static int onSignal(sd_bus_message* message, void* userData, sd_bus_error*) {
        auto* self = static_cast<Listener*>(userData);
        if (auto notification = readNotification(message); notification && notification->name == self->name) {
            self->handler(*notification);
        }
        return 0;
    }
};

DistributedNotificationCenter::Observation::Observation(std::unique_ptr<Listener> listener)
    : listener_(std::move(listener)) {}
DistributedNotificationCenter::Observation::Observation(Observation&&) noexcept = default;
DistributedNotificationCenter::Observation& DistributedNotificationCenter::Observation::operator=(
    Observation&&) noexcept = default;
DistributedNotificationCenter::Observation::~Observation() = default;

bool DistributedNotificationCenter::Observation::isListening() const {
    return listener_ != nullptr && listener_->bus != nullptr && listener_->bus->isDispatching();
}

void DistributedNotificationCenter::post(std::string_view name, const std::optional<std::string>& object,
                                         const UserInfo& userInfo) {
    auto bus = SdBusConnection::openSession();
    if (!bus) {
        return; // no session bus: nobody could be listening
    }
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_signal(bus->get(), &raw, kObjectPath.c_str(), kInterface.c_str(), kMember.c_str()) < 0) {
        return;
    }
    SdBusMessagePtr message(raw);
    if (appendNotification(message.get(), name, object, userInfo) < 0) {
        return; // text the bus cannot carry (not UTF-8, embedded NUL)
    }
    if (sd_bus_send(bus->get(), message.get(), nullptr) < 0) {
        return;
    }
    sd_bus_flush(bus->get());
}

DistributedNotificationCenter::Observation DistributedNotificationCenter::observe(std::string name,
                                                                                  Handler handler) {
    auto listener = std::make_unique<Observation::Listener>();
    listener->name = std::move(name);
    listener->handler = std::move(handler);
    listener->bus = SdBusConnection::openSession();
    if (!listener->bus) {
        return Observation(std::move(listener));
    }
    const std::string rule = "type='signal',path=" + quotedMatchValue(kObjectPath) +
                             ",interface=" + quotedMatchValue(kInterface) + ",member=" + quotedMatchValue(kMember) +
                             ",arg0=" + quotedMatchValue(listener->name);
    if (sd_bus_add_match(listener->bus->get(), listener->bus->slot(), rule.c_str(), &Observation::Listener::onSignal,
                         listener.get()) >= 0) {
        listener->bus->startDispatching();
    }
    return Observation(std::move(listener));
}

} // namespace platform
