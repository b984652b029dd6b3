#include "Platform/IPAddress.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>

namespace platform {

bool isIPAddress(std::string_view text) {
    std::string terminated(text);
    if (terminated.find('\0') != std::string::npos) {
        return false;
    }
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, terminated.c_str(), &v4) == 1 || inet_pton(AF_INET6, terminated.c_str(), &v6) == 1;
}

} // namespace platform
