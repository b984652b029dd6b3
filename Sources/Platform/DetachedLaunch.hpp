#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// Starts a program with an argument vector (never a shell) and does not wait
// for it: its standard streams go to /dev/null and it is reaped in the
// background. False when it could not be started.
bool launchDetached(const std::filesystem::path& executable, const std::vector<std::string>& arguments);

} // namespace platform
