#include "ZentoQuarnCore/Engine/FrameworkAndEnvDetector.hpp"

#include "Platform/FilePath.hpp"
#include "Platform/ReadFile.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <map>

namespace zentoquarn {

namespace fs = std::filesystem;

namespace {

using enum DetectedFramework;

constexpr std::size_t kMaximumLabelLength = 63;
constexpr std::string_view kFallbackLabel = "site";
constexpr std::string_view kLoopbackProxyPrefix = "http://127.0.0.1:";
constexpr std::string_view kDefaultSQLiteFile = "database/database.sqlite";

// Only these keys are ever read from a project's `.env`; no password is.
constexpr std::array<std::string_view, 6> kDotEnvKeys{"APP_URL",     "DB_CONNECTION", "DB_HOST",
                                                      "DB_PORT",     "DB_DATABASE",   "DB_USERNAME"};

// What makes a framework: an entry that exists in the project folder, or a
// text inside its composer.json or package.json. The first rule that holds wins.
struct FrameworkRule {
    enum class Test { exists, composerMentions, packageMentions };
    Test test;
    std::string_view operand;
    DetectedFramework framework;
};

using Test = FrameworkRule::Test;

constexpr std::array<FrameworkRule, 29> kFrameworkRules{{
    {Test::exists, "artisan", laravel},
    {Test::composerMentions, "laravel/framework", laravel},
    {Test::exists, "bin/console", symfony},
    {Test::exists, "symfony.lock", symfony},
    {Test::composerMentions, "symfony/framework-bundle", symfony},
    {Test::exists, "wp-config.php", wordpress},
    {Test::exists, "wp-config-sample.php", wordpress},
    {Test::exists, "wp-content", wordpress},
    {Test::exists, "next.config.js", nextjs},
    {Test::exists, "next.config.mjs", nextjs},
    {Test::exists, "next.config.ts", nextjs},
    {Test::packageMentions, "\"next\"", nextjs},
    {Test::exists, "nuxt.config.ts", nuxt},
    {Test::exists, "nuxt.config.js", nuxt},
    {Test::packageMentions, "\"nuxt\"", nuxt},
    {Test::exists, "astro.config.mjs", astro},
    {Test::exists, "astro.config.ts", astro},
    {Test::packageMentions, "\"astro\"", astro},
    {Test::exists, "vite.config.ts", vite},
    {Test::exists, "vite.config.js", vite},
    {Test::exists, "vite.config.mjs", vite},
    {Test::packageMentions, "\"vite\"", vite},
    {Test::exists, "manage.py", python},
    {Test::exists, "pyproject.toml", python},
    {Test::exists, "requirements.txt", python},
    {Test::exists, "go.mod", go},
    {Test::exists, "public/index.php", genericPHP},
    {Test::exists, "index.php", genericPHP},
    {Test::exists, "composer.json", genericPHP},
}};

// A candidate document root: the sub-folder, and the file that must exist in
// it (none when the folder alone is enough).
struct DocumentRootRule {
    std::string_view folder;
    std::string_view requiredFile;
};

std::vector<DocumentRootRule> documentRootRules(DetectedFramework framework) {
    switch (framework) {
    case laravel:
    case symfony:
        return {{"public", ""}, {"web", ""}};
    case wordpress:
        return {{"web", "wp-config.php"}};
    case nextjs:
    case vite:
    case nuxt:
    case astro:
    case python:
    case go:
        return {{"dist", "index.html"}};
    case staticHTML:
        return {{"dist", "index.html"}, {"public", "index.html"}};
    case genericPHP:
        return {{"public", "index.php"}, {"web", "index.php"}};
    }
    return {};
}

bool entryExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

bool isFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// Far above any real manifest or `.env`; a larger file in a project's place
// (or a link to /dev/zero) is not read.
constexpr std::uint64_t kMaxProjectFileBytes = 4 * 1024 * 1024;

// The text of a regular file; absent when it is missing, not a regular file
// (a pipe would block), too large or cannot be read.
std::optional<std::string> readText(const fs::path& path) {
    platform::StoredFileContent content = platform::readStoredFile(path, kMaxProjectFileBytes);
    if (!content.isRead()) {
        return std::nullopt;
    }
    return std::move(content.bytes);
}

DetectedFramework detectFramework(const fs::path& root) {
    const std::string composer = readText(root / "composer.json").value_or("");
    const std::string package = readText(root / "package.json").value_or("");
    for (const auto& rule : kFrameworkRules) {
        const bool holds = rule.test == Test::exists            ? entryExists(root / rule.operand)
                           : rule.test == Test::composerMentions ? composer.find(rule.operand) != std::string::npos
                                                                 : package.find(rule.operand) != std::string::npos;
        if (holds) {
            return rule.framework;
        }
    }
    return staticHTML;
}

std::string documentRoot(const fs::path& root, DetectedFramework framework) {
    for (const auto& rule : documentRootRules(framework)) {
        const fs::path folder = root / rule.folder;
        if (isFolder(folder) && (rule.requiredFile.empty() || entryExists(folder / rule.requiredFile))) {
            return folder.string();
        }
    }
    return root.string();
}

std::string unquotedValue(std::string_view value) {
    value = platform::trimmedBlanks(value);
    const bool quoted = value.size() > 1 && ((value.front() == '"' && value.back() == '"') ||
                                            (value.front() == '\'' && value.back() == '\''));
    if (quoted) {
        return std::string(value.substr(1, value.size() - 2));
    }
    if (const auto comment = value.find('#'); comment != std::string_view::npos) {
        value = platform::trimmedBlanks(value.substr(0, comment));
    }
    return std::string(value);
}

// `relative` under the project root, or as it stands when there is no root.
std::string underProjectRoot(const std::optional<std::string>& root, std::string_view relative) {
    return root ? (fs::path(*root) / relative).string() : std::string(relative);
}

DetectedEnvDatabase sqliteDatabase(const std::map<std::string, std::string, std::less<>>& values,
                                   const std::optional<std::string>& projectRoot) {
    const auto named = values.find("DB_DATABASE");
    const std::string name = named == values.end() ? "" : named->second;
    std::string path;
    if (name.empty() || name == ":memory:") {
        path = underProjectRoot(projectRoot, kDefaultSQLiteFile);
    } else if (name.starts_with('/')) {
        path = name;
    } else {
        path = underProjectRoot(projectRoot, name);
    }
    return DetectedEnvDatabase{.engine = "sqlite",
                               .host = "local",
                               .port = 0,
                               .database = platform::lastPathComponent(path),
                               .username = "",
                               .sqlitePath = path};
}

struct ServerEngine {
    std::string name;
    std::int64_t defaultPort;
};

ServerEngine serverEngine(const std::string& connection) {
    if (connection == "pgsql" || connection == "postgres" || connection == "postgresql") {
        return {"postgresql", 5432};
    }
    if (connection == "mysql" || connection == "mariadb") {
        return {connection, 3306};
    }
    return {connection, 5432};
}

} // namespace

ProjectDetectionResult FrameworkAndEnvDetector::detect(std::string_view path) {
    // A relative folder is resolved against the current one (which removes
    // its dot components); an absolute one is taken as given.
    const fs::path root = path.starts_with('/') ? platform::withoutTrailingSlashes(std::string(path))
                                                : platform::standardizedPath(path);

    ProjectDetectionResult result;
    result.framework = detectFramework(root);
    result.servingKind = defaultServingKind(result.framework);
    if (auto port = defaultProxyPort(result.framework)) {
        result.suggestedProxyURL = std::string(kLoopbackProxyPrefix) + std::to_string(*port);
    }
    result.documentRoot = documentRoot(root, result.framework);
    auto facts = parseDotEnv((root / ".env").string(), root.string());
    result.detectedDatabase = std::move(facts.database);
    result.envAppURL = std::move(facts.appURL);
    return result;
}

FrameworkAndEnvDetector::DotEnvFacts FrameworkAndEnvDetector::parseDotEnv(
    const std::string& envFilePath, const std::optional<std::string>& projectRoot) {
    const auto text = readText(envFilePath);
    if (!text || !platform::isValidUTF8(*text)) {
        return {};
    }
    return parseDotEnvText(*text, projectRoot ? projectRoot : fs::path(envFilePath).parent_path().string());
}

FrameworkAndEnvDetector::DotEnvFacts FrameworkAndEnvDetector::parseDotEnvText(
    std::string_view text, const std::optional<std::string>& projectRoot) {
    std::map<std::string, std::string, std::less<>> values;
    std::size_t lineStart = 0;
    while (lineStart <= text.size()) {
        auto lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) {
            lineEnd = text.size();
        }
        std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        // A "\r\n" ending leaves its carriage return at the end of the line.
        if (lineEnd < text.size() && line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lineStart = lineEnd + 1;
        line = platform::trimmedBlanks(line);
        const auto equals = line.find('=');
        if (line.empty() || line.front() == '#' || equals == std::string_view::npos) {
            continue;
        }
        std::string_view key = platform::trimmedBlanks(line.substr(0, equals));
        if (key.starts_with("export ")) {
            key = platform::trimmedBlanks(key.substr(7));
        }
        if (std::find(kDotEnvKeys.begin(), kDotEnvKeys.end(), key) == kDotEnvKeys.end()) {
            continue;
        }
        values[std::string(key)] = unquotedValue(line.substr(equals + 1));
    }

    DotEnvFacts facts;
    if (auto appURL = values.find("APP_URL"); appURL != values.end() && !appURL->second.empty()) {
        facts.appURL = appURL->second;
    }
    const auto connectionValue = values.find("DB_CONNECTION");
    const std::string connection =
        connectionValue == values.end() ? "" : platform::lowercased(platform::trimmed(connectionValue->second));
    if (connection.empty()) {
        return facts;
    }
    if (connection == "sqlite" || connection == "sqlite3") {
        facts.database = sqliteDatabase(values, projectRoot);
        return facts;
    }
    const ServerEngine engine = serverEngine(connection);
    auto valueOf = [&values](std::string_view key) -> std::optional<std::string> {
        const auto found = values.find(key);
        return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    const auto host = valueOf("DB_HOST");
    const auto port = valueOf("DB_PORT");
    facts.database = DetectedEnvDatabase{
        .engine = engine.name,
        .host = host && !host->empty() ? *host : "127.0.0.1",
        .port = (port ? platform::parseIntegerAllowingPlus<std::int64_t>(*port) : std::nullopt)
                    .value_or(engine.defaultPort),
        .database = valueOf("DB_DATABASE").value_or(""),
        .username = valueOf("DB_USERNAME").value_or(engine.name == "postgresql" ? "postgres" : "root"),
        .sqlitePath = std::nullopt,
    };
    return facts;
}

std::string FrameworkAndEnvDetector::domainLabel(std::string_view folderName) {
    std::string label;
    bool pendingSeparator = false;
    for (char32_t c : platform::decodeUTF8(platform::lowercased(folderName))) {
        if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')) {
            if (pendingSeparator && !label.empty()) {
                label += '-';
            }
            pendingSeparator = false;
            label += static_cast<char>(c);
        } else {
            pendingSeparator = true;
        }
    }
    if (label.empty()) {
        return std::string(kFallbackLabel);
    }
    return label.substr(0, kMaximumLabelLength);
}

std::string FrameworkAndEnvDetector::sanitizeHostLabel(std::string_view name) {
    const std::string text = platform::trimmed(name);
    std::string host;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto dot = text.find('.', start);
        if (dot == std::string::npos) {
            dot = text.size();
        }
        if (dot > start) {
            if (!host.empty()) {
                host += '.';
            }
            host += domainLabel(std::string_view(text).substr(start, dot - start));
        }
        start = dot + 1;
    }
    return host.empty() ? std::string(kFallbackLabel) : host;
}

bool FrameworkAndEnvDetector::hasIndexPHPNow(const std::string& rootPath, const std::string& documentRoot) {
    const auto isFile = [](const fs::path& path) {
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        return !error && fs::exists(status) && !fs::is_directory(status);
    };
    return isFile(fs::path(rootPath) / "index.php") || isFile(fs::path(documentRoot) / "index.php");
}

} // namespace zentoquarn
