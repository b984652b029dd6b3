#include "Platform/ReadFile.hpp"

#include <array>

namespace platform {

std::string readWholeFile(const std::filesystem::path& path) {
    ReadableFile file(path);
    std::string content;
    std::array<char, 65536> buffer;
    while (std::size_t got = file.readSome(buffer.data(), buffer.size())) {
        content.append(buffer.data(), got);
    }
    return content;
}

} // namespace platform
