#pragma once

#include <string>
#include <string_view>

namespace zentoquarn {

// A leading "~" (alone or before "/") replaced by the user's home folder, as
// other tools write paths in their configuration files.
std::string expandingTilde(std::string_view path);

} // namespace zentoquarn
