/*
 * Builds file exceptions and recasts asio errors, both through the single category of systemError.
 */
#include "Platform/SystemError.hpp"

#include <asio/error.hpp>

namespace platform {

void throwFileError(const std::string& what, const std::filesystem::path& path, int number) {
    throw std::filesystem::filesystem_error(what, path, systemError(number));
}

std::error_code inSystemCategory(const std::error_code& error) {
    // The number is kept; only the category changes.
    if (error.category() == asio::error::get_system_category()) return systemError(error.value());
    return error;
}

} // namespace platform
