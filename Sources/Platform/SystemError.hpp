#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace platform {

// The error for an `errno` value. Every error that leaves Platform carries
// this one category, the system's, which asio's socket errors carry too, so
// that callers tell errors apart by value (`std::errc`), never by their text.
inline std::error_code systemError(int number) { return {number, std::system_category()}; }

// Throws the failure of a file operation as `std::filesystem::filesystem_error`:
// `what` names the step, `path` the file it was done on.
[[noreturn]] void throwFileError(const std::string& what, const std::filesystem::path& path, int number);

} // namespace platform
