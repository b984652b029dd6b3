#include "Platform/FilePath.hpp"

#include "Platform/Paths.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace platform {

std::string withoutTrailingSlashes(std::string path) {
    path.resize(withoutTrailingSlashesOf(path).size());
    return path;
}

std::string_view withoutTrailingSlashesOf(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    return path;
}

bool isCleanAbsolutePath(std::string_view path) {
    if (path.size() < 2 || path.front() != '/' || path.back() == '/') return false;
    std::size_t begin = 1;
    while (begin <= path.size()) {
        const std::size_t end = std::min(path.find('/', begin), path.size());
        const std::string_view piece = path.substr(begin, end - begin);
        if (piece.empty() || piece == "." || piece == "..") return false;
        begin = end + 1;
    }
    return true;
}

std::string standardizedPath(std::string_view path) {
    std::filesystem::path given{std::string(path)};
    if (given.is_relative()) {
        std::error_code error;
        const auto current = std::filesystem::current_path(error);
        given = error ? std::filesystem::path("/") / given : current / given;
    }
    return withoutTrailingSlashes(given.lexically_normal().string());
}

std::string lastPathComponent(std::string_view path) {
    const std::string trimmed = withoutTrailingSlashes(std::string(path));
    if (trimmed == "/") {
        return trimmed;
    }
    const auto slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string expandingTilde(std::string_view path) {
    if (path == "~" || path.starts_with("~/")) {
        return Paths::home().string() + std::string(path.substr(1));
    }
    return std::string(path);
}

bool isExecutableFile(const std::filesystem::path& path) {
    if (path.empty()) return false;
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace platform
