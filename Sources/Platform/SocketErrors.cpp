#include "Platform/SocketErrors.hpp"

#include <asio/error.hpp>

#include <optional>

namespace platform {

namespace {

// The system's number of the error, when its category carries one.
std::optional<std::errc> systemNumber(const std::error_code& error) {
    const std::error_category& category = error.category();
    if (category != std::system_category() && category != std::generic_category() &&
        category != asio::error::get_system_category()) {
        return std::nullopt;
    }
    return static_cast<std::errc>(error.value());
}

} // namespace

bool isResourceShortage(const std::error_code& error) {
    switch (systemNumber(error).value_or(std::errc{})) {
    case std::errc::too_many_files_open:
    case std::errc::too_many_files_open_in_system:
    case std::errc::no_buffer_space:
    case std::errc::not_enough_memory:
        return true;
    default:
        return false;
    }
}

bool isBrokenListener(const std::error_code& error) {
    switch (systemNumber(error).value_or(std::errc{})) {
    case std::errc::bad_file_descriptor:
    case std::errc::invalid_argument:
    case std::errc::not_a_socket:
    case std::errc::operation_not_supported:
        return true;
    default:
        return false;
    }
}

bool isIPv6Unavailable(const std::error_code& error) {
    switch (systemNumber(error).value_or(std::errc{})) {
    case std::errc::address_family_not_supported:
    case std::errc::address_not_available:
    case std::errc::protocol_not_supported:
        return true;
    default:
        return false;
    }
}

} // namespace platform
