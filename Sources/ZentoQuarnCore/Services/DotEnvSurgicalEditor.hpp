#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zentoquarn {

// What one edit of a `.env` file changed.
struct DotEnvUpdateReport {
    std::filesystem::path envFileURL;
    // Keys whose existing line was replaced, in update order.
    std::vector<std::string> updatedKeys;
    // Keys written as new lines at the end, in update order.
    std::vector<std::string> appendedKeys;

    std::size_t totalChanged() const { return updatedKeys.size() + appendedKeys.size(); }

    bool operator==(const DotEnvUpdateReport&) const = default;
};

class DotEnvEditorError : public std::runtime_error {
public:
    enum class Kind {
        envFileMissing,
        writeFailed,
        // A value with a line break would add or split lines of the file.
        valueHasLineBreak,
    };

    static DotEnvEditorError envFileMissing(const std::string& path);
    static DotEnvEditorError writeFailed(const std::string& reason);
    static DotEnvEditorError valueHasLineBreak(const std::string& key);

    Kind kind() const { return kind_; }
    // The file's path, the system's reason or the key, by kind.
    const std::string& detail() const { return detail_; }

private:
    DotEnvEditorError(Kind kind, std::string detail, const std::string& description);

    Kind kind_;
    std::string detail_;
};

// Edits a project's `.env` in place. Only the keys of a fixed allow-list are
// ever written; every other line, the order of the lines, comments, the line
// ending and the presence of a final line feed stay as they were. The file is
// never created or deleted.
class DotEnvSurgicalEditor {
public:
    DotEnvSurgicalEditor() = delete;

    using Update = std::pair<std::string, std::string>;

    static DotEnvUpdateReport updateKeys(const std::filesystem::path& projectRoot, const std::vector<Update>& updates);
    static DotEnvUpdateReport syncAppURL(const std::filesystem::path& projectRoot, const std::string& urlString);
    // Points the project's mailer at the loopback mail catcher; the sender is
    // an address at the bare primary TLD.
    static DotEnvUpdateReport configureMailCatcher(const std::filesystem::path& projectRoot, std::uint16_t smtpPort,
                                                   const std::string& primaryTLD);
    static bool hasEnvFile(const std::filesystem::path& projectRoot);

    static bool isAllowedWritableKey(const std::string& key);
};

} // namespace zentoquarn
