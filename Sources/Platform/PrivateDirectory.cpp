#include "Platform/PrivateDirectory.hpp"

#include "Platform/SystemError.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace platform {

std::filesystem::path makePrivateDirectory(const std::filesystem::path& parent, std::string_view prefix) {
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp makes the folder 0700 and never reuses an existing name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throwFileError("cannot create a private folder", parent, errno);
    }
    return pattern;
}

} // namespace platform
