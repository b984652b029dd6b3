#include "Platform/ProcessName.hpp"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace platform {

std::string currentProcessName() {
    std::error_code error;
    std::string name = std::filesystem::read_symlink("/proc/self/exe", error).filename().string();
    // The kernel marks a program whose file was replaced while it ran.
    constexpr std::string_view replaced = " (deleted)";
    if (!error && name.ends_with(replaced)) name.resize(name.size() - replaced.size());
    if (!error && !name.empty()) return name;
    // Without /proc: glibc keeps the file name of argument zero.
    return program_invocation_short_name != nullptr ? std::string(program_invocation_short_name) : std::string();
}

} // namespace platform
