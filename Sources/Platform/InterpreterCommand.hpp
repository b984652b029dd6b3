#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Programs that run another file of code: python, node, java, perl, ruby and
// php, also with a version in their name ("python3.11", "php8.2"). Every
// process of such a program runs *something*: the program alone says nothing
// about which application a process is, the file or module it runs does.
bool isInterpreter(std::string_view programName);

// What an interpreter's arguments (the words after the program) run: a script
// or archive (`app.py`, `-jar app.jar`, `-f index.php`) as an absolute path,
// against `folder` where it is relative; a module or class by its name
// (`-m http.server`, `com.example.Main`). None when it cannot be told from the
// words: code given on the line (`-c`, `-e`, `-r`), read from standard input,
// a relative path without a folder, or nothing to run at all.
std::optional<std::string> interpretedTarget(std::string_view programName,
                                             const std::vector<std::string> &arguments,
                                             const std::optional<std::filesystem::path> &folder);

} // namespace platform
