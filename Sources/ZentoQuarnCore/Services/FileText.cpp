#include "ZentoQuarnCore/Services/FileText.hpp"

#include "Platform/ReadFile.hpp"
#include "Platform/Unicode.hpp"

namespace zentoquarn {

std::optional<std::string> readFileBytes(const std::filesystem::path& path, std::uint64_t maxBytes) {
    platform::StoredFileContent content = platform::readStoredFile(path, maxBytes);
    if (!content.isRead()) {
        return std::nullopt;
    }
    return std::move(content.bytes);
}

std::optional<std::string> readUTF8File(const std::filesystem::path& path, std::uint64_t maxBytes) {
    auto bytes = readFileBytes(path, maxBytes);
    if (!bytes || !platform::isValidUTF8(*bytes)) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace zentoquarn
