#pragma once

#include <string_view>

namespace platform {

// True exactly for a dotted IPv4 address or an IPv6 address in text form, as
// inet_pton reads them ("127.0.0.1", "::1"); brackets and ports are not part
// of an address.
bool isIPAddress(std::string_view text);

} // namespace platform
