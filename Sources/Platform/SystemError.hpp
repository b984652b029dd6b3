#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace platform {

// The error for an `errno` value. Every error that leaves Platform carries
// this one category, the system's, which asio's socket errors carry too, so
// that callers tell errors apart by value (`std::errc`), never by their text.
inline std::error_code systemError(int number) { return {number, std::system_category()}; }

// `error` in the system's category when asio's own system category carries
// it (asio maps only some of its numbers to `std::errc`); any other as it is.
// What a socket call of asio failed with goes through this before it is kept
// or compared outside.
std::error_code inSystemCategory(const std::error_code& error);

// Throws the failure of a file operation as `std::filesystem::filesystem_error`:
// `what` names the step, `path` the file it was done on.
[[noreturn]] void throwFileError(const std::string& what, const std::filesystem::path& path, int number);

} // namespace platform
