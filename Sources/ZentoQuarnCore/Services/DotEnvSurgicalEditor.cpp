#include "ZentoQuarnCore/Services/DotEnvSurgicalEditor.hpp"

#include "Platform/AtomicFile.hpp"
#include "ZentoQuarnCore/Models/ZentoQuarnSettings.hpp"
#include "Platform/Text.hpp"
#include "ZentoQuarnCore/Services/FileText.hpp"

#include <algorithm>
#include <set>
#include <system_error>

namespace zentoquarn {

namespace {

constexpr std::string_view kEnvFileName = ".env";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kExportPrefix = "export ";

const std::set<std::string, std::less<>>& allowedWritableKeys() {
    static const std::set<std::string, std::less<>> keys = {
        "APP_URL",       "MAIL_MAILER",     "MAIL_HOST",         "MAIL_PORT",
        "MAIL_USERNAME", "MAIL_PASSWORD",   "MAIL_ENCRYPTION",   "MAIL_FROM_ADDRESS",
    };
    return keys;
}

struct Definition {
    std::string name;
    bool exported = false;
};

// The name a line defines, when it is a definition at all: not blank, not a
// comment, and holding "=".
std::optional<Definition> definitionOn(std::string_view line) {
    const std::string_view content = platform::trimmedOf(line, platform::kBlanks);
    if (content.empty() || content.starts_with('#')) {
        return std::nullopt;
    }
    const auto equals = content.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view keyPart = platform::trimmedOf(content.substr(0, equals), platform::kBlanks);
    if (keyPart.starts_with(kExportPrefix)) {
        return Definition{std::string(platform::trimmedOf(keyPart.substr(kExportPrefix.size()),
                                                                  platform::kBlanks)),
                          true};
    }
    return Definition{std::string(keyPart), false};
}

// Where the quote that opened a value closes, searching `text` from `from`;
// npos when the value goes on past the end of the text. A backslash escapes
// the next character inside double quotes only: single quotes hold their
// text literally.
std::size_t closingQuote(std::string_view text, std::size_t from, char quote) {
    for (std::size_t i = from; i < text.size(); ++i) {
        if (quote == '"' && text[i] == '\\') {
            ++i;
        } else if (text[i] == quote) {
            return i;
        }
    }
    return std::string_view::npos;
}

// The quote a definition's value opens and this line does not close, so that
// the value goes on over the following lines.
std::optional<char> openQuoteOf(std::string_view line) {
    const std::string_view value =
        platform::trimmedOf(line.substr(line.find('=') + 1), platform::kBlanks);
    if (value.empty() || (value.front() != '"' && value.front() != '\'')) {
        return std::nullopt;
    }
    if (closingQuote(value, 1, value.front()) != std::string_view::npos) {
        return std::nullopt;
    }
    return value.front();
}

// The number of lines, from `first`, of the entry that starts there: one, or
// for a quoted value that spans line breaks, every line up to the one that
// closes it (or to `end`, the end of the file as it was read, when none
// does). Lines appended by this edit are never part of an earlier value.
std::size_t entryLength(const std::vector<std::string>& lines, std::size_t first, std::size_t end) {
    if (first + 1 >= end || !definitionOn(lines[first])) {
        return 1;
    }
    const auto quote = openQuoteOf(lines[first]);
    if (!quote) {
        return 1;
    }
    std::size_t last = first + 1;
    while (last < end && closingQuote(lines[last], 0, *quote) == std::string_view::npos) {
        ++last;
    }
    return std::min(last, end - 1) - first + 1;
}

// The line ending a file uses: CR LF wherever it occurs (a file that mixes
// CR LF and LF comes out with CR LF throughout), else LF, else the bare CR of
// old Mac editors.
std::string_view lineEndingOf(std::string_view text) {
    if (text.find("\r\n") != std::string_view::npos) {
        return "\r\n";
    }
    if (text.find('\n') == std::string_view::npos && text.find('\r') != std::string_view::npos) {
        return "\r";
    }
    return "\n";
}

// The file the edit must replace: a `.env` that is a symbolic link is written
// through to its target, so the link (often into a shared folder) survives.
std::filesystem::path writeTarget(const std::filesystem::path& envFile) {
    std::error_code error;
    auto target = std::filesystem::canonical(envFile, error);
    return error ? envFile : target;
}

} // namespace

DotEnvEditorError::DotEnvEditorError(Kind kind, std::string detail, const std::string& description)
    : std::runtime_error(description), kind_(kind), detail_(std::move(detail)) {}

DotEnvEditorError DotEnvEditorError::envFileMissing(const std::string& path) {
    return {Kind::envFileMissing, path, ".env file not found at " + path};
}

DotEnvEditorError DotEnvEditorError::writeFailed(const std::string& reason) {
    return {Kind::writeFailed, reason, "Could not update .env: " + reason};
}

DotEnvEditorError DotEnvEditorError::valueHasLineBreak(const std::string& key) {
    return {Kind::valueHasLineBreak, key, "Could not update .env: the value for " + key + " holds a line break"};
}

bool DotEnvSurgicalEditor::isAllowedWritableKey(const std::string& key) { return allowedWritableKeys().contains(key); }

bool DotEnvSurgicalEditor::hasEnvFile(const std::filesystem::path& projectRoot) {
    std::error_code error;
    return std::filesystem::symlink_status(projectRoot / kEnvFileName, error).type() !=
           std::filesystem::file_type::not_found && !error;
}

DotEnvUpdateReport DotEnvSurgicalEditor::updateKeys(const std::filesystem::path& projectRoot,
                                                    const std::vector<Update>& updates) {
    const std::filesystem::path envFile = projectRoot / kEnvFileName;
    std::error_code error;
    if (!std::filesystem::exists(envFile, error)) {
        throw DotEnvEditorError::envFileMissing(envFile.string());
    }
    // A FIFO, a device or a file far too large for a `.env` is reported at
    // once, as an unreadable file is, instead of being waited on or read whole.
    const auto text = readUTF8File(envFile, maxEnvFileBytes);
    if (!text) {
        throw DotEnvEditorError::envFileMissing(envFile.string());
    }

    std::vector<Update> kept;
    for (const Update& update : updates) {
        if (isAllowedWritableKey(update.first)) {
            kept.push_back(update);
        }
    }
    for (const Update& update : kept) {
        if (update.second.find_first_of("\r\n") != std::string::npos) {
            throw DotEnvEditorError::valueHasLineBreak(update.first);
        }
    }

    // A byte-order mark is kept in front of the file, and the first key
    // behind it is read as a key.
    std::string_view body = *text;
    const bool hasByteOrderMark = body.starts_with(kByteOrderMark);
    if (hasByteOrderMark) {
        body.remove_prefix(kByteOrderMark.size());
    }
    const std::string_view lineEnding = lineEndingOf(body);
    const bool endsWithLineEnd = body.ends_with(lineEnding.back());
    std::string normalized = platform::replacingAll(body, "\r\n", "\n");
    if (lineEnding == "\r") {
        std::replace(normalized.begin(), normalized.end(), '\r', '\n');
    }
    std::vector<std::string> lines;
    if (!normalized.empty()) {
        for (std::string_view line : platform::split(normalized, "\n")) {
            lines.emplace_back(line);
        }
        if (endsWithLineEnd && lines.back().empty()) {
            lines.pop_back();
        }
    }

    DotEnvUpdateReport report{envFile, {}, {}};
    // Where the lines read from the file end and the appended ones begin.
    std::size_t readEnd = lines.size();
    for (const auto& [key, value] : kept) {
        bool replaced = false;
        // Every definition of the key gets the new value, so that no later
        // line overrides it. Lines inside another entry's quoted value are
        // part of that value, never keys.
        for (std::size_t i = 0; i < lines.size(); i += entryLength(lines, i, readEnd)) {
            auto definition = definitionOn(lines[i]);
            if (!definition || definition->name != key) {
                continue;
            }
            const std::size_t length = entryLength(lines, i, readEnd);
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                        lines.begin() + static_cast<std::ptrdiff_t>(i + length));
            if (i < readEnd) {
                readEnd -= length - 1;
            }
            lines[i] = (definition->exported ? std::string(kExportPrefix) : std::string()) + key + "=" + value;
            replaced = true;
        }
        if (replaced) {
            report.updatedKeys.push_back(key);
        } else {
            lines.push_back(key + "=" + value);
            report.appendedKeys.push_back(key);
        }
    }

    std::string output = hasByteOrderMark ? std::string(kByteOrderMark) : std::string();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            output += lineEnding;
        }
        output += lines[i];
    }
    // An empty file has no last line to keep unterminated: lines written
    // into it end the way text lines do.
    if (!lines.empty() && (endsWithLineEnd || body.empty())) {
        output += lineEnding;
    }

    try {
        platform::writeFileAtomically(writeTarget(envFile), output);
    } catch (const std::filesystem::filesystem_error& failure) {
        throw DotEnvEditorError::writeFailed(failure.code().message());
    }
    return report;
}

DotEnvUpdateReport DotEnvSurgicalEditor::syncAppURL(const std::filesystem::path& projectRoot,
                                                    const std::string& urlString) {
    return updateKeys(projectRoot, {{"APP_URL", urlString}});
}

DotEnvUpdateReport DotEnvSurgicalEditor::configureMailCatcher(const std::filesystem::path& projectRoot,
                                                              std::uint16_t smtpPort, const std::string& primaryTLD) {
    const std::string tld = ZentoQuarnSettings::sanitizeTLDOrDefault(primaryTLD);
    // The catcher accepts any credentials: these are placeholders, not secrets.
    return updateKeys(projectRoot, {
                                       {"MAIL_MAILER", "smtp"},
                                       {"MAIL_HOST", "127.0.0.1"},
                                       {"MAIL_PORT", std::to_string(smtpPort)},
                                       {"MAIL_USERNAME", "zentoquarn"},
                                       {"MAIL_PASSWORD", "null"},
                                       {"MAIL_ENCRYPTION", "null"},
                                       {"MAIL_FROM_ADDRESS", "\"hello@" + tld + "\""},
                                   });
}

} // namespace zentoquarn
