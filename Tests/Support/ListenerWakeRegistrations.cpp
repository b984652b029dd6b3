#include "Support/ListenerWakeRegistrations.hpp"

#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace zentotest {

namespace {

bool isListenerOnPort(int descriptor, std::uint16_t port) {
    int listening = 0;
    socklen_t size = sizeof listening;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening == 0) return false;
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
    if (local.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(local).sin_port) == port;
    if (local.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(local).sin6_port) == port;
    return false;
}

// This process's open descriptors with what each names ("socket:[…]",
// "anon_inode:[eventpoll]", a path).
std::vector<std::pair<int, std::string>> openDescriptors() {
    std::vector<std::pair<int, std::string>> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        const std::string target = std::filesystem::read_symlink(entry.path(), unreadable).string();
        found.emplace_back(std::stoi(entry.path().filename().string()), target);
    }
    return found;
}

std::size_t listenersOnPort(std::uint16_t port) {
    std::size_t count = 0;
    for (const auto& [descriptor, target] : openDescriptors()) {
        if (target.starts_with("socket:") && isListenerOnPort(descriptor, port)) ++count;
    }
    return count;
}

} // namespace

std::vector<std::uint32_t> listenerWakeRegistrations(std::uint16_t port) {
    std::vector<std::uint32_t> found;
    for (const auto& [descriptor, target] : openDescriptors()) {
        if (target != "anon_inode:[eventpoll]") continue;
        // One line per watched descriptor:
        // "tfd: <descriptor> events: <hex flags> data: <hex> ..."
        std::ifstream info("/proc/self/fdinfo/" + std::to_string(descriptor));
        for (std::string line; std::getline(info, line);) {
            int watched = -1;
            unsigned events = 0;
            if (std::sscanf(line.c_str(), "tfd: %d events: %x", &watched, &events) != 2) continue;
            if (isListenerOnPort(watched, port)) found.push_back(events);
        }
    }
    return found;
}

std::vector<std::uint32_t> settledListenerWakeRegistrations(std::uint16_t port) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        std::vector<std::uint32_t> found = listenerWakeRegistrations(port);
        const bool settled = found.size() == listenersOnPort(port) &&
                             std::none_of(found.begin(), found.end(), [](std::uint32_t events) {
                                 return (events & EPOLLET) != 0;
                             });
        if (settled || std::chrono::steady_clock::now() > deadline) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace zentotest
