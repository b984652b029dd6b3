#pragma once

#include <string_view>

namespace platform {

// Orders texts the way name lists are shown to the user: letter case is
// ignored (Unicode lower-casing), then code points are compared. Texts equal
// under this order compare neither less nor greater, so a stable sort keeps
// their given order. The result never depends on the machine's locale.
bool localizedCaseInsensitiveLess(std::string_view lhs, std::string_view rhs);

} // namespace platform
