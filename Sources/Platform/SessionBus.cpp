#include "Platform/SessionBus.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

constexpr const char* kBusService = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kApplicationInterface = "org.freedesktop.Application";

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
    if (sd_bus_open_user(&bus) < 0) return nullptr;
    return BusPtr(bus);
}

} // namespace

std::vector<std::string> SessionBus::ownedNames() {
    std::vector<std::string> names;
    BusPtr bus = openSessionBus();
    if (!bus) return names;
    sd_bus_message* reply = nullptr;
    sd_bus_error error{}; // SD_BUS_ERROR_NULL, without its C compound literal
    const int rc = sd_bus_call_method(bus.get(), kBusService, kBusPath, kBusService, "ListNames", &error, &reply, "");
    sd_bus_error_free(&error);
    if (rc < 0) return names;
    MessagePtr owned(reply);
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
    BusPtr bus = openSessionBus();
    if (!bus) return false;
    const std::string destination(busName);
    const std::string path = applicationObjectPath(busName);
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus.get(), &raw, destination.c_str(), path.c_str(), kApplicationInterface,
                                       "Activate") < 0) {
        return false;
    }
    MessagePtr message(raw);
    if (sd_bus_message_set_expect_reply(raw, 0) < 0 || sd_bus_message_open_container(raw, 'a', "{sv}") < 0 ||
        sd_bus_message_close_container(raw) < 0 || sd_bus_send(bus.get(), raw, nullptr) < 0) {
        return false;
    }
    return sd_bus_flush(bus.get()) >= 0;
}

// A private connection touched only by its own thread once started (sd-bus
// connections are not thread-safe); the destructor wakes the thread through an
// event descriptor and releases the name by closing the connection.
struct SessionBusNameClaim::Connection {
    std::string name;
    std::string path;
    ActivationHandler onActivate;
    BusPtr bus;
    sd_bus_slot* slot = nullptr;
    int wakeFd = -1;
    bool owned = false;
    std::thread thread;

    ~Connection() {
        if (thread.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(wakeFd, &one, sizeof one);
            thread.join();
        }
        if (slot != nullptr) sd_bus_slot_unref(slot);
        if (wakeFd >= 0) ::close(wakeFd);
    }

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

    void run() {
        sd_bus* raw = bus.get();
        for (;;) {
            const int rc = sd_bus_process(raw, nullptr);
            if (rc < 0) return;
            if (rc > 0) continue;
            pollfd fds[2] = {{sd_bus_get_fd(raw), static_cast<short>(sd_bus_get_events(raw)), 0},
                             {wakeFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if ((fds[1].revents & POLLIN) != 0) return;
        }
    }
};

SessionBusNameClaim::SessionBusNameClaim(std::string busName, ActivationHandler onActivate)
    : connection_(std::make_unique<Connection>()) {
    connection_->name = std::move(busName);
    connection_->path = SessionBus::applicationObjectPath(connection_->name);
    connection_->onActivate = std::move(onActivate);
    connection_->bus = openSessionBus();
    if (!connection_->bus) return;
    sd_bus* bus = connection_->bus.get();
    connection_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (connection_->wakeFd < 0 ||
        sd_bus_add_object(bus, &connection_->slot, connection_->path.c_str(), &Connection::onMessage,
                          connection_.get()) < 0) {
        return;
    }
    // Without queueing: a name someone else holds is simply not ours.
    if (sd_bus_request_name(bus, connection_->name.c_str(), 0) < 0) return;
    connection_->owned = true;
    connection_->thread = std::thread([raw = connection_.get()] { raw->run(); });
}

SessionBusNameClaim::~SessionBusNameClaim() = default;

bool SessionBusNameClaim::isOwned() const { return connection_->owned; }

} // namespace platform
