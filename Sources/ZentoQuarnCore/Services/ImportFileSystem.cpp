#include "ZentoQuarnCore/Services/ImportFileSystem.hpp"

#include <system_error>

namespace zentoquarn::importfs {

bool exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

bool isFolder(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

bool hasEntry(const std::filesystem::path& path) {
    std::error_code error;
    auto status = std::filesystem::symlink_status(path, error);
    return !error && status.type() != std::filesystem::file_type::not_found;
}

std::vector<std::filesystem::path> visibleEntries(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> entries;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->path().filename().string().starts_with('.')) {
            entries.push_back(it->path());
        }
    }
    return entries;
}

std::string withLeftOutNote(std::string note, const LeftOut& leftOut) {
    const std::vector<std::string>& parts = leftOut.reasons;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        note += (i == 0 ? " (" : "; ") + parts[i];
    }
    if (!parts.empty()) {
        note += ")";
    }
    return note;
}

} // namespace zentoquarn::importfs
