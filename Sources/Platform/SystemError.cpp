#include "Platform/SystemError.hpp"

namespace platform {

void throwFileError(const std::string& what, const std::filesystem::path& path, int number) {
    throw std::filesystem::filesystem_error(what, path, systemError(number));
}

} // namespace platform
