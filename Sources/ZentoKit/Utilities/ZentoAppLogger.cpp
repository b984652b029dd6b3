#include "ZentoKit/Utilities/ZentoAppLogger.hpp"

#include "Platform/Bundle.hpp"
#include "Platform/FileManager.hpp"
#include "Platform/FolderLock.hpp"
#include "Platform/Iso8601.hpp"
#include "Platform/Paths.hpp"
#include "Platform/ReadFile.hpp"
#include "Platform/Regex.hpp"
#include "Platform/SystemLog.hpp"
#include "Platform/UUID.hpp"
#include "Platform/Unicode.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace zentokit {

namespace fs = std::filesystem;

namespace {

// recentEntries reads at most this much, or twice the rotation size when that is more.
constexpr std::uint64_t maxReadBytes = 16 * 1024 * 1024;

struct MaskingRule {
    const char* pattern;
    const char* rewrite;
};

// Applied in this order, each to the result of the one before.
constexpr MaskingRule kMaskingRules[] = {
    // The user information of a URL ("https://user:password@host", a token
    // as the user name): all of it, the "@" stays.
    {R"(\b([A-Za-z][A-Za-z0-9+.\-]*://)[^\s/?#@]+@)", R"(\1[REDACTED]@)"},
    // A bearer token of 8 or more token characters, standard Base64 ("+", "/"
    // and trailing "=") included.
    {R"((?i)(bearer\s+)[A-Za-z0-9._~+/\-]{8,}=*)", R"(\1[REDACTED])"},
    // Basic credentials of an Authorization header or field.
    {R"((?i)(authorization["']?\s*[=:]\s*["']?basic\s+)[A-Za-z0-9+/._~\-]+=*)", R"(\1[REDACTED])"},
    // Cookie and Set-Cookie values: the rest of the header line, or the quoted field.
    {R"((?i)(\b(?:set-)?cookie\s*:\s*)[^"'\r\n]+)", R"(\1[REDACTED])"},
    {R"((?i)(\b(?:set-)?cookie"\s*:\s*")(?:\\.|[^"\\])+("))", R"(\1[REDACTED]\2)"},
    // OpenAI secret keys.
    {R"(\bsk-[A-Za-z0-9_\-]{10,}\b)", "[REDACTED_KEY]"},
    // Google API keys.
    {R"(\bAIza[0-9A-Za-z\-_]{16,}\b)", "[REDACTED_KEY]"},
    // An OAuth authorization code or PKCE verifier: in a query or form
    // ("code=…&state=…", up to the next "&"), or as a JSON member.
    {R"((?i)(\bcode(?:_verifier)?=)[^\s,;"'&]+)", R"(\1[REDACTED])"},
    {R"((?i)("code(?:_verifier)?"\s*:\s*")(?:\\.|[^"\\])+("))", R"(\1[REDACTED]\2)"},
    // An unquoted value after a secret's name and "=" or ":".
    {R"((?i)((?:api[_-]?key|token|secret|password|passwd|pwd)\s*[=:]\s*)[^\s,;"']+)", R"(\1[REDACTED])"},
    // A quoted value after the same names (password="x", token='x', "token": "x"),
    // which the rule above leaves alone: the text between the quotes goes.
    {R"((?i)((?:api[_-]?key|token|secret|password|passwd|pwd)["']?\s*[=:]\s*")(?:\\.|[^"\\])+("))",
     R"(\1[REDACTED]\2)"},
    {R"((?i)((?:api[_-]?key|token|secret|password|passwd|pwd)["']?\s*[=:]\s*')[^']+('))", R"(\1[REDACTED]\2)"},
};

const std::vector<platform::Regex>& maskingExpressions() {
    static const auto expressions = [] {
        std::vector<platform::Regex> list;
        for (const auto& rule : kMaskingRules) {
            list.emplace_back(rule.pattern);
        }
        return list;
    }();
    return expressions;
}

std::string slugOf(const std::string& appName) {
    std::string slug = platform::lowercased(appName);
    std::replace(slug.begin(), slug.end(), ' ', '-');
    return slug;
}

platform::SystemLog::Priority journalPriority(ZentoLogLevel level) {
    switch (level) {
    case ZentoLogLevel::debug:
        return platform::SystemLog::Priority::debug;
    case ZentoLogLevel::info:
        return platform::SystemLog::Priority::info;
    case ZentoLogLevel::warn:
    case ZentoLogLevel::error:
        break;
    }
    return platform::SystemLog::Priority::error;
}

// Appends to the log file, creating it private to the user (messages may
// name what the user works on); throws on failure.
// Non-blocking and checked to be a regular file: a FIFO or a device in the
// log's place gets nothing.
void appendToFile(const fs::path& path, const std::string& bytes) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "open " + path.string());
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw std::runtime_error(path.string() + " is not a regular file");
    }
    // A file an earlier version created readable by others is made private
    // now, not only once it rotates out. Should that fail (a file of another
    // owner), the entry is written all the same: the log is not lost for it.
    if ((info.st_mode & 07777) != 0600) {
        (void)::fchmod(fd, 0600);
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), "write " + path.string());
        }
        written += static_cast<std::size_t>(n);
    }
    // A failure to close is ignored: the bytes were written.
    ::close(fd);
}

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, std::shared_ptr<ZentoAppLogger>>& registry() {
    static std::map<std::string, std::shared_ptr<ZentoAppLogger>> loggers;
    return loggers;
}

} // namespace

const std::array<ZentoLogLevel, 4>& allLogLevels() {
    static const std::array<ZentoLogLevel, 4> levels = {ZentoLogLevel::debug, ZentoLogLevel::info,
                                                         ZentoLogLevel::warn, ZentoLogLevel::error};
    return levels;
}

std::string_view rawValue(ZentoLogLevel level) {
    switch (level) {
    case ZentoLogLevel::debug:
        return "debug";
    case ZentoLogLevel::info:
        return "info";
    case ZentoLogLevel::warn:
        return "warn";
    case ZentoLogLevel::error:
        return "error";
    }
    return "info";
}

std::optional<ZentoLogLevel> logLevelFromRawValue(std::string_view raw) {
    for (auto level : allLogLevels()) {
        if (rawValue(level) == raw) {
            return level;
        }
    }
    return std::nullopt;
}

std::string label(ZentoLogLevel level) {
    std::string text(rawValue(level));
    for (char& c : text) {
        c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

void to_json(nlohmann::json& json, const ZentoLogEntry& entry) {
    json = nlohmann::json{{"id", entry.id},
                          {"timestamp", entry.timestamp},
                          {"level", std::string(rawValue(entry.level))},
                          {"category", entry.category},
                          {"message", entry.message},
                          {"version", entry.version},
                          {"build", entry.build}};
}

void from_json(const nlohmann::json& json, ZentoLogEntry& entry) {
    auto text = [&](const char* key) { return json.at(key).get<std::string>(); };
    auto level = logLevelFromRawValue(text("level"));
    if (!level) {
        throw std::invalid_argument("unknown log level");
    }
    entry.id = text("id");
    entry.timestamp = text("timestamp");
    entry.level = *level;
    entry.category = text("category");
    entry.message = text("message");
    entry.version = text("version");
    entry.build = text("build");
}

std::shared_ptr<ZentoAppLogger> ZentoAppLogger::shared(const std::string& appName, VersionProvider versionProvider) {
    std::lock_guard lock(registryMutex());
    auto& loggers = registry();
    if (auto it = loggers.find(appName); it != loggers.end()) {
        return it->second;
    }
    if (!versionProvider) {
        versionProvider = [] { return ZentoAppVersion::current(platform::Bundle::main(), "1.0.0", "100"); };
    }
    auto logger = std::make_shared<ZentoAppLogger>(appName, std::nullopt, sharedMaxFileBytes, sharedMaxRotatedFiles,
                                                   std::move(versionProvider));
    loggers.emplace(appName, logger);
    return logger;
}

ZentoAppLogger::ZentoAppLogger(std::string appName, std::optional<fs::path> directory, std::uint64_t maxFileBytes,
                               int maxRotatedFiles, VersionProvider versionProvider)
    : appName_(std::move(appName)),
      logDirectory_(directory ? *directory : platform::Paths::applicationSupport() / "Kelvane" / appName_ / "logs"),
      slug_(slugOf(appName_)),
      currentFile_(logDirectory_ / (slug_ + ".log")),
      maxFileBytes_(maxFileBytes <= minimumFileBytes ? minimumFileBytes : maxFileBytes),
      maxRotatedFiles_(maxRotatedFiles < 2 ? 1 : maxRotatedFiles),
      versionProvider_(std::move(versionProvider)) {}

std::string ZentoAppLogger::redactSecrets(std::string_view text) {
    std::string result(text);
    const auto& expressions = maskingExpressions();
    for (std::size_t i = 0; i < expressions.size(); ++i) {
        // A rule that failed to compile changes nothing.
        result = expressions[i].replacingAll(result, kMaskingRules[i].rewrite);
    }
    return result;
}

std::string ZentoAppLogger::encodeLine(const ZentoLogEntry& entry) {
    // nlohmann's objects keep their keys sorted, which is the file's order.
    const std::string compact = nlohmann::json(entry).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string line;
    line.reserve(compact.size() + 8);
    for (char c : compact) {
        // A "/" can only stand inside a string here; the file writes it escaped.
        if (c == '/') {
            line += '\\';
        }
        line += c;
    }
    return line;
}

std::optional<ZentoLogEntry> ZentoAppLogger::decodeLine(std::string_view line) {
    const auto json = nlohmann::json::parse(line, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return std::nullopt;
    }
    try {
        return json.get<ZentoLogEntry>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

fs::path ZentoAppLogger::olderFilePath(int number) const {
    return fs::path(currentFile_.string() + "." + std::to_string(number));
}

void ZentoAppLogger::log(ZentoLogLevel level, const std::string& category, const std::string& message) {
    const ZentoAppVersion version =
        versionProvider_ ? versionProvider_() : ZentoAppVersion{std::string("1.0.0"), std::string("100")};
    ZentoLogEntry entry;
    entry.id = platform::UUID().string();
    entry.timestamp = platform::iso8601::formatWithMilliseconds(std::chrono::system_clock::now());
    entry.level = level;
    entry.category = category;
    entry.message = redactSecrets(message);
    entry.version = version.shortVersion;
    entry.build = version.buildNumber;

    platform::SystemLog::send(systemLogIdentifier(), journalPriority(level),
                              "[" + entry.category + "] " + entry.message);

    const std::string line = encodeLine(entry);
    // One deadline for both locks: a caller waits no longer than this,
    // however many threads and processes stand before it.
    const auto deadline = std::chrono::steady_clock::now() + folderLockLimit;
    try {
        std::unique_lock lock(mutex_, deadline);
        if (!lock) {
            throw std::runtime_error("another thread held the log for " + std::to_string(folderLockLimit.count()) +
                                     " ms; entry: " + line);
        }
        fs::create_directories(logDirectory_);
        // Other processes may log to the same file: the size check, the
        // rotation and the append happen under the folder's advisory lock, so
        // none of them renames the file between another's check and write. A
        // process stopped while it holds that lock must not stop this one's
        // logging: past the deadline the entry goes to standard error whole.
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero()));
        const auto folderLock = platform::FolderLock::lockWithin(logDirectory_, remaining);
        if (!folderLock) {
            throw std::runtime_error("another process held the log folder for " +
                                     std::to_string(folderLockLimit.count()) + " ms; entry: " + line);
        }
        rotateIfNeededLocked();
        appendToFile(currentFile_, line + "\n");
    } catch (const std::exception& failure) {
        // The entry is dropped; a log write never reaches the caller as an error.
        // One write for the whole line: threads that fail at once must not
        // interleave their entries.
        std::cerr << ("[ZentoAppLogger:" + appName_ + "] write failed: " + failure.what() + "\n") << std::flush;
    }
}

void ZentoAppLogger::rotateIfNeededLocked() {
    std::error_code ec;
    const auto size = fs::file_size(currentFile_, ec);
    if (ec || size < maxFileBytes_) {
        return;
    }
    // Every step's failure is ignored: a half-done rotation keeps what moved.
    fs::remove(olderFilePath(maxRotatedFiles_), ec);
    for (int i = maxRotatedFiles_ - 1; i >= 1; --i) {
        if (fs::exists(olderFilePath(i), ec)) {
            fs::rename(olderFilePath(i), olderFilePath(i + 1), ec);
        }
    }
    fs::rename(currentFile_, olderFilePath(1), ec);
}

std::vector<ZentoLogEntry> ZentoAppLogger::recentEntries(int limit, ZentoLogLevel minimumLevel) const {
    std::vector<ZentoLogEntry> entries;
    if (limit <= 0) {
        return entries;
    }
    std::string text;
    {
        std::lock_guard lock(mutex_);
        // A file of another type, or far over the rotation size, reads as empty.
        auto stored = platform::readStoredFile(currentFile_, std::max(maxFileBytes_ * 2, maxReadBytes));
        if (!stored.isRead()) {
            return entries;
        }
        text = std::move(stored.bytes);
    }
    std::size_t end = text.size();
    while (end > 0 && entries.size() < static_cast<std::size_t>(limit)) {
        const auto newline = text.rfind('\n', end - 1);
        const std::size_t begin = newline == std::string::npos ? 0 : newline + 1;
        const std::string_view line(text.data() + begin, end - begin);
        end = newline == std::string::npos ? 0 : newline;
        if (line.empty()) {
            continue;
        }
        if (auto entry = decodeLine(line); entry && entry->level >= minimumLevel) {
            entries.push_back(std::move(*entry));
        }
    }
    return entries;
}

std::string ZentoAppLogger::exportPlainText(int limit, ZentoLogLevel minimumLevel) const {
    auto entries = recentEntries(limit, minimumLevel);
    std::reverse(entries.begin(), entries.end());
    std::string text;
    for (const auto& entry : entries) {
        if (!text.empty()) {
            text += "\n";
        }
        text += "[" + entry.timestamp + "] [" + label(entry.level) + "] [v" + entry.version + "#" + entry.build +
                "] [" + entry.category + "] " + entry.message;
    }
    return text;
}

void ZentoAppLogger::clear() {
    std::lock_guard lock(mutex_);
    std::error_code ignored;
    std::optional<platform::FolderLock> folderLock;
    try {
        folderLock = platform::FolderLock::lockWithin(logDirectory_, folderLockLimit);
    } catch (const std::exception&) {
        // No folder, or no lock in time: the files are removed all the same.
    }
    fs::remove(currentFile_, ignored);
    for (int i = 1; i <= maxRotatedFiles_; ++i) {
        fs::remove(olderFilePath(i), ignored);
    }
}

void ZentoAppLogger::revealInFinder() const {
    std::error_code ignored;
    fs::create_directories(logDirectory_, ignored);
    std::optional<fs::path> file;
    if (fs::exists(currentFile_, ignored)) {
        file = currentFile_;
    }
    platform::FileManager::reveal(std::move(file), logDirectory_);
}

} // namespace zentokit
