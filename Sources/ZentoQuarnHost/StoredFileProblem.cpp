#include "ZentoQuarnHost/StoredFileProblem.hpp"

#include "Platform/ReadFile.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace zentoquarn {

namespace {

// nlohmann's `byte` is the 1-based position of the character that broke the
// parse (one past the end for a truncated file).
std::string position(const std::string& text, std::size_t byte) {
    const std::size_t offset = std::min(byte > 0 ? byte - 1 : 0, text.size());
    const auto before = text.begin() + static_cast<std::ptrdiff_t>(offset);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(text.begin(), before, '\n'));
    const std::size_t lineStart = text.rfind('\n', offset == 0 ? 0 : offset - 1);
    const std::size_t column =
        lineStart == std::string::npos || offset == 0 ? offset + 1 : offset - lineStart;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The library's text without its own tag and position, which are given
// separately.
std::string reason(const nlohmann::json::exception& error) {
    std::string text = error.what();
    if (const auto tag = text.find("] "); text.starts_with("[json.exception") && tag != std::string::npos) {
        text.erase(0, tag + 2);
    }
    if (const auto colon = text.find(": "); text.starts_with("parse error") && colon != std::string::npos) {
        text.erase(0, colon + 2);
    }
    return text;
}

} // namespace

std::string describeUnreadableStoredFile(const std::filesystem::path& path,
                                         const std::function<void(const nlohmann::json&)>& decode) {
    std::error_code statusError;
    const auto status = std::filesystem::status(path, statusError);
    // Never opened unless regular: a pipe in its place would block the host.
    if (!statusError && !std::filesystem::is_regular_file(status)) return path.string() + ": not a regular file";
    std::string contents;
    try {
        contents = platform::readWholeFile(path);
    } catch (const std::filesystem::filesystem_error& error) {
        return path.string() + ": " + error.code().message();
    }
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(contents);
    } catch (const nlohmann::json::parse_error& error) {
        return path.string() + ", " + position(contents, error.byte) + ": " + reason(error);
    }
    try {
        decode(document);
    } catch (const nlohmann::json::exception& error) {
        return path.string() + ": " + reason(error);
    } catch (const std::exception& error) {
        return path.string() + ": " + error.what();
    }
    // Read fine now: it was replaced between the store's read and this one.
    return path.string() + ": changed while it was being read";
}

} // namespace zentoquarn
