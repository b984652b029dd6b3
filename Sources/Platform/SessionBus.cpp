#include "Platform/SessionBus.hpp"

#include "Platform/SdBusConnection.hpp"

namespace platform {

namespace {

constexpr const char* kBusService = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kApplicationInterface = "org.freedesktop.Application";

} // namespace

std::vector<std::string> SessionBus::ownedNames() {
    std::vector<std::string> names;
    auto bus = SdBusConnection::openSession();
    if (!bus) return names;
    sd_bus_message* reply = nullptr;
    sd_bus_error error{}; // SD_BUS_ERROR_NULL, without its C compound literal
    const int rc = sd_bus_call_method(bus->get(), kBusService, kBusPath, kBusService, "ListNames", &error, &reply, "");
    sd_bus_error_free(&error);
    if (rc < 0) return names;
    SdBusMessagePtr owned(reply);
    if (sd_bus_message_enter_container(reply, 'a', "s") < 0) return names;
    const char* name = nullptr;
    while (sd_bus_message_read(reply, "s", &name) > 0) {
        if (name[0] != ':') names.emplace_back(name);
    }
    return names;
}

std::string SessionBus::applicationObjectPath(std::string_view busName) {
    std::string path = "/";
    for (char c : busName) {
        path += c == '.' ? '/' : c == '-' ? '_' : c;
    }
    return path;
}

bool SessionBus::activateApplication(std::string_view busName) {
    auto bus = SdBusConnection::openSession();
    if (!bus) return false;
    const std::string destination(busName);
    const std::string path = applicationObjectPath(busName);
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus->get(), &raw, destination.c_str(), path.c_str(), kApplicationInterface,
                                       "Activate") < 0) {
        return false;
    }
    SdBusMessagePtr message(raw);
    if (sd_bus_message_set_expect_reply(raw, 0) < 0 || sd_bus_message_open_container(raw, 'a', "{sv}") < 0 ||
        sd_bus_message_close_container(raw) < 0 || sd_bus_send(bus->get(), raw, nullptr) < 0) {
        return false;
    }
    return sd_bus_flush(bus->get()) >= 0;
}

// The name is held by a connection of its own, dispatched on its own thread;
// closing the connection releases the name.
struct SessionBusNameClaim::Connection {
    std::string name;
    std::string path;
    ActivationHandler onActivate;
    bool owned = false;
    std::unique_ptr<SdBusConnection> bus; // last: stopped before the members its callback reads

    static int onMessage(sd_bus_message* message, void* userData, sd_bus_error*) {
        auto* self = static_cast<Connection*>(userData);
        const char* interface = sd_bus_message_get_interface(message);
        const char* member = sd_bus_message_get_member(message);
        if (interface == nullptr || member == nullptr || std::string_view(interface) != kApplicationInterface) {
            return 0; // not ours: the bus library answers with an error
        }
        const std::string_view call(member);
        if (call != "Activate" && call != "Open" && call != "ActivateAction") return 0;
        if (self->onActivate) self->onActivate();
        if (sd_bus_message_get_expect_reply(message)) sd_bus_reply_method_return(message, "");
        return 1;
    }
};

SessionBusNameClaim::SessionBusNameClaim(std::string busName, ActivationHandler onActivate)
    : connection_(std::make_unique<Connection>()) {
    connection_->name = std::move(busName);
    connection_->path = SessionBus::applicationObjectPath(connection_->name);
    connection_->onActivate = std::move(onActivate);
    connection_->bus = SdBusConnection::openSession();
    if (!connection_->bus) return;
    sd_bus* bus = connection_->bus->get();
    if (sd_bus_add_object(bus, connection_->bus->slot(), connection_->path.c_str(), &Connection::onMessage,
                          connection_.get()) < 0) {
        return;
    }
    // Without queueing: a name someone else holds is simply not ours.
    if (sd_bus_request_name(bus, connection_->name.c_str(), 0) < 0) return;
    connection_->owned = connection_->bus->startDispatching();
}

SessionBusNameClaim::~SessionBusNameClaim() = default;

bool SessionBusNameClaim::isOwned() const { return connection_->owned; }

} // namespace platform
