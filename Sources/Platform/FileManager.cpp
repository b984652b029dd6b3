#include "Platform/FileManager.hpp"

#include "Platform/URLOpener.hpp"
#include "Platform/URLText.hpp"

#include <string>
#include <systemd/sd-bus.h>
#include <thread>

namespace platform {

namespace {

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";

bool nameHasOwner(sd_bus* bus, const char* name) {
    sd_bus_error error{}; // SD_BUS_ERROR_NULL, without its C compound literal
    sd_bus_message* reply = nullptr;
    int owned = 0;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", &error, &reply, "s", name) >= 0) {
        if (sd_bus_message_read(reply, "b", &owned) < 0) {
            owned = 0;
        }
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return owned != 0;
}

} // namespace

bool FileManager::showItemOnSessionBus(const std::filesystem::path& file) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        return false;
    }
    bool sent = false;
    if (nameHasOwner(bus, kFileManagerName)) {
        sd_bus_message* call = nullptr;
        const std::string uri = fileURL(file);
        const char* uris[] = {uri.c_str(), nullptr};
        if (sd_bus_message_new_method_call(bus, &call, kFileManagerName, kFileManagerPath, kFileManagerName,
                                           "ShowItems") >= 0 &&
            sd_bus_message_append_strv(call, const_cast<char**>(uris)) >= 0 &&
            sd_bus_message_append(call, "s", "") >= 0) {
            // The file manager's answer is not awaited.
            sd_bus_message_set_expect_reply(call, 0);
            sent = sd_bus_send(bus, call, nullptr) >= 0;
        }
        sd_bus_message_unref(call);
    }
    sd_bus_flush_close_unref(bus);
    return sent;
}

void FileManager::reveal(std::optional<std::filesystem::path> file, std::filesystem::path folder) {
    std::thread([file = std::move(file), folder = std::move(folder)] {
        if (file && showItemOnSessionBus(*file)) {
            return;
        }
        openURL(fileURL(folder));
    }).detach();
}

} // namespace platform
