// Static-file serving of QuarnHTTPServer: the disk lookup with its refusals,
// byte ranges and file slices.
#include "ZentoQuarnCore/Engine/QuarnHTTPServer.hpp"

#include "Platform/Bytes.hpp"

#include "Platform/FilePath.hpp"
#include "Platform/FileServing.hpp"
#include "Platform/ReadableFile.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoQuarnCore/Engine/FrameworkAndEnvDetector.hpp"
#include "ZentoQuarnCore/Engine/QuarnHTTPWireCodec.hpp"


#include <algorithm>
#include <array>
#include <chrono>

namespace zentoquarn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kIndexFileName = "index.html";
constexpr std::string_view kInvalidEncoding = "Invalid URL encoding.";
constexpr std::string_view kTraversalBlocked = "Path traversal blocked by ZentoQuarn.";
constexpr std::string_view kHiddenForbidden = "Access to hidden dotfiles is forbidden.";
constexpr std::string_view kOutsideRoot = "Access outside document root is forbidden.";
// A static site is one whose folder has no index.php; a PHP file found there
// is source (a config with a password, a single-file tool), never a download.
constexpr std::string_view kPHPSourceForbidden =
    "PHP files are not served: this site is served as static files because its folder has no index.php.";
// A site keeps the kind it was given when it was linked or found (a parked
// folder's rescan keeps it too), so its folder may have one by now.
constexpr std::string_view kPHPSourceForbiddenSinceFound =
    "PHP files are not served: this site is served as static files because its folder had no index.php when it "
    "was linked or found. Run `zentoquarn link` in the folder to serve it as PHP.";


// Calls `visit` with each non-empty piece between slashes, in order, until
// it returns true; true when one did.
template <typename Visit> bool anyNonEmptyPiece(std::string_view text, Visit visit) {
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find('/', begin);
        if (end == std::string_view::npos) end = text.size();
        if (end > begin && visit(text.substr(begin, end - begin))) return true;
        begin = end + 1;
    }
    return false;
}

// ".well-known" is the one hidden folder the web relies on (ACME, app links).
bool hasHiddenPiece(std::string_view path) {
    return anyNonEmptyPiece(path, [](std::string_view piece) {
        return piece.front() == '.' && !platform::equalsIgnoringASCIICase(piece, ".well-known");
    });
}

std::string withoutTrailingSlash(const fs::path& path) { return platform::withoutTrailingSlashes(path.string()); }

bool isWithin(std::string_view path, std::string_view base) {
    if (path == base) return true;
    if (base == "/") return path.starts_with('/');
    return path.size() > base.size() && path.starts_with(base) && path[base.size()] == '/';
}

fs::path resolvingLinks(const fs::path& path) { return platform::resolvingSymlinks(path); }

bool isDirectory(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

bool isExistingNonDirectory(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    return !error && fs::exists(status) && !fs::is_directory(status);
}

// The extension of the last path component, as a file manager would show it.
std::string_view lastComponentExtension(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path.empty()) return {};
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == last.size()) return {};
    return last.substr(dot + 1);
}

// Every extension PHP itself, or a server set up for it, runs as code or
// shows as highlighted source: a static site sends none of them as bytes.
bool isPHPSourceExtension(std::string_view extension) {
    static constexpr std::array<std::string_view, 11> kPHPFamily{
        "php", "phtml", "pht", "phps", "phar", "php3", "php4", "php5", "php6", "php7", "php8"};
    return std::ranges::any_of(kPHPFamily, [&](std::string_view candidate) {
        return platform::equalsIgnoringASCIICase(extension, candidate);
    });
}

// The most headers a file reply carries: the five of a partial reply, HSTS
// and the length its send adds. Room for them all is made once.
constexpr std::size_t kFileReplyHeaderRoom = 7;

// What a Range header may carry around its numbers.
constexpr std::string_view kRangeBlanks = " \t\r\n\v\f";

// If-Range (RFC 9110 section 13.1.5): a client resuming a download asks for
// the rest only of the file it already holds part of; when the file changed it
// must get the whole file, never old and new bytes spliced together. Only a
// strong validator can prove "the same bytes": an entity tag never does here
// (the file's tag is weak, and a weak tag never matches), and a date does
// when it is exactly the file's modification time and that second has passed,
// so the file cannot have changed again within it unseen.
bool rangeStillApplies(const QuarnHTTPRequest& request, const platform::FileAttributes& attributes) {
    const std::string* condition = request.headerNamed("If-Range");
    if (condition == nullptr) return true;
    const std::string_view validator = platform::trimmedBlanks(*condition);
    if (validator.starts_with('"') || validator.starts_with("W/")) return false;
    const auto now = std::chrono::system_clock::now();
    const int currentYear = static_cast<int>(
        std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(now)).year());
    const auto date = QuarnHTTPWireCodec::parseHTTPDate(validator, currentYear);
    const auto nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    return date && *date == attributes.modificationSeconds && nowSeconds > attributes.modificationSeconds;
}

} // namespace

std::optional<std::string> QuarnHTTPServer::percentDecoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = platform::hexDigitValue(text[i + 1]);
        const int low = platform::hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    if (!platform::isValidUTF8(decoded)) return std::nullopt;
    return decoded;
}

bool QuarnHTTPServer::isDynamicScriptExtension(std::string_view extension) {
    static constexpr std::array<std::string_view, 9> kScriptExtensions{
        "php", "phtml", "phar", "php3", "php4", "php5", "php7", "php8", "inc"};
    const std::string lowered = platform::asciiLowercased(extension);
    for (std::string_view candidate : kScriptExtensions) {
        if (lowered == candidate) return true;
    }
    return false;
}

QuarnHTTPServer::StaticFileResolution QuarnHTTPServer::resolveStaticFile(std::string_view path,
                                                                         const fs::path& documentRoot,
                                                                         const fs::path& projectRoot,
                                                                         bool allowSPAFallback,
                                                                         bool blockDynamicScripts) {
    return lookUpStaticFile(path, documentRoot.native(), projectRoot.native(), allowSPAFallback, blockDynamicScripts)
        .resolution;
}

QuarnHTTPServer::StaticFileLookup QuarnHTTPServer::lookUpStaticFile(std::string_view path,
                                                                    const std::string& documentRoot,
                                                                    const std::string& projectRoot,
                                                                    bool allowSPAFallback,
                                                                    bool blockDynamicScripts) {
    const std::optional<std::string> decoded = percentDecoded(path);
    if (!decoded) return StaticFileResolution::badRequest(std::string(kInvalidEncoding));

    // Substring tests on purpose: refusing "notes..txt" is cheaper than being
    // clever about what a path segment is.
    if (decoded->find("..") != std::string::npos ||
        platform::containsIgnoringASCIICase(path, "%2e%2e") ||
        decoded->find('\0') != std::string::npos || decoded->find('\\') != std::string::npos) {
        return StaticFileResolution::forbidden(std::string(kTraversalBlocked));
    }
    if (hasHiddenPiece(*decoded)) return StaticFileResolution::forbidden(std::string(kHiddenForbidden));

    // The lexical steps work on the text while it is clean (the usual
    // absolute root, a request path without empty pieces): the library's
    // path type splits and allocates every component at every step. A clean
    // root is used as it is, never copied.
    const bool cleanRoot = platform::isCleanAbsolutePath(documentRoot);
    std::string normalRoot;
    std::string normalRootText;
    if (!cleanRoot) {
        normalRoot = fs::path(documentRoot).lexically_normal().string();
        normalRootText = platform::withoutTrailingSlashes(normalRoot);
    }
    const std::string& plainRoot = cleanRoot ? documentRoot : normalRoot;
    const std::string& plainRootText = cleanRoot ? documentRoot : normalRootText;

    const std::string_view relative = platform::trimmedOf(*decoded, "/");
    if (blockDynamicScripts && relative.empty()) return StaticFileResolution::skipToDynamic();

    const std::string_view leaf = relative.empty() ? kIndexFileName : relative;
    // The root, then "/" and the leaf, which is checked where it lies in the
    // candidate.
    std::string candidate;
    candidate.reserve(plainRoot.size() + 1 + leaf.size());
    candidate.append(plainRoot).append("/").append(leaf);
    if (!cleanRoot || !platform::isCleanAbsolutePath(std::string_view(candidate).substr(plainRoot.size()))) {
        candidate = (fs::path(plainRoot) / leaf).lexically_normal().string();
    }
    if (!isWithin(platform::withoutTrailingSlashesOf(candidate), plainRootText)) {
        return StaticFileResolution::forbidden(std::string(kOutsideRoot));
    }
    // One open of the candidate tells whether it is a directory, where its
    // links lead and whether a file is there; only a path that cannot be
    // opened (usually a missing one) is asked about step by step.
    std::optional<platform::ResolvedPath> found = platform::resolveExistingPath(candidate);
    if (found ? found->attributes.isDirectory : isDirectory(candidate)) {
        if (blockDynamicScripts) return StaticFileResolution::skipToDynamic();
        candidate = (fs::path(candidate) / kIndexFileName).string();
        found = platform::resolveExistingPath(candidate);
    }

    // A candidate reached without any link proves the root link-free too
    // (it lies inside it), so neither needs resolving.
    const bool linkFree = found && found->linkFree;
    std::string linkedRoot;
    if (!linkFree) linkedRoot = withoutTrailingSlash(resolvingLinks(plainRoot));
    const std::string& resolvedRoot = linkFree ? plainRootText : linkedRoot;

    // A link inside the document root may lead anywhere in the project (a
    // shared assets folder), never out of it. The path the open found is
    // taken over, not copied: nothing else reads it.
    std::string resolvedFile = found ? std::move(found->path) : resolvingLinks(candidate).string();
    const std::string_view resolvedText = platform::withoutTrailingSlashesOf(resolvedFile);
    std::string project;
    std::string_view base;
    const auto resolvedProject = [&] {
        // Most sites serve from their project folder itself: no second resolve.
        const fs::path plainProject = fs::path(projectRoot).lexically_normal();
        return withoutTrailingSlash(plainProject) == plainRootText ? resolvedRoot
                                                                   : withoutTrailingSlash(resolvingLinks(plainProject));
    };
    if (isWithin(resolvedText, resolvedRoot)) {
        base = resolvedRoot;
    } else if (project = resolvedProject();
               resolvedRoot.starts_with(project + "/") && resolvedText.starts_with(project + "/")) {
        base = project;
    } else {
        return StaticFileResolution::forbidden(std::string(kOutsideRoot));
    }
    if (resolvedText.size() > base.size() && hasHiddenPiece(resolvedText.substr(base.size()))) {
        return StaticFileResolution::forbidden(std::string(kHiddenForbidden));
    }

    if (found ? !found->attributes.isDirectory : isExistingNonDirectory(resolvedFile)) {
        if (blockDynamicScripts && isDynamicScriptExtension(lastComponentExtension(resolvedText))) {
            return StaticFileResolution::skipToDynamic();
        }
        if (found) {
            return {StaticFileResolution::file(std::move(resolvedFile)), found->attributes, std::move(found->readable)};
        }
        return StaticFileResolution::file(std::move(resolvedFile));
    }

    if (blockDynamicScripts) return StaticFileResolution::skipToDynamic();
    if (!allowSPAFallback) return StaticFileResolution::notFound(*decoded);
    // A missing asset stays a 404; only route-like paths get the app shell.
    if (!lastComponentExtension(*decoded).empty()) return StaticFileResolution::notFound(*decoded);
    const fs::path appShell = fs::path(resolvedRoot) / kIndexFileName;
    if (auto shell = platform::resolveExistingPath(appShell.string()); shell && !shell->attributes.isDirectory) {
        return {StaticFileResolution::file(appShell), shell->attributes, std::move(shell->readable)};
    }
    if (isExistingNonDirectory(appShell)) return StaticFileResolution::file(appShell);
    return StaticFileResolution::notFound(*decoded);
}

std::optional<std::pair<std::int64_t, std::int64_t>> QuarnHTTPServer::parseByteRange(std::string_view header,
                                                                                       std::int64_t fileSize) {
    if (fileSize <= 0) return std::nullopt;
    const std::string trimmed = platform::trimmed(header);
    constexpr std::string_view unit = "bytes=";
    if (trimmed.size() < unit.size() || platform::asciiLowercased(trimmed.substr(0, unit.size())) != unit) {
        return std::nullopt;
    }
    std::string_view rangeSet = std::string_view(trimmed).substr(unit.size());

    // Only the first range counts: a multi-range request gets a single part.
    std::string_view first;
    while (!rangeSet.empty()) {
        const std::size_t comma = rangeSet.find(',');
        const std::string_view piece = rangeSet.substr(0, comma);
        if (!piece.empty()) {
            first = platform::trimmedOf(piece, kRangeBlanks);
            break;
        }
        if (comma == std::string_view::npos) break;
        rangeSet.remove_prefix(comma + 1);
    }
    const std::size_t dash = first.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view startText = platform::trimmedOf(first.substr(0, dash), kRangeBlanks);
    const std::string_view endText = platform::trimmedOf(first.substr(dash + 1), kRangeBlanks);

    if (!startText.empty()) {
        const auto start = platform::parseIntegerAllowingPlus<std::int64_t>(startText);
        if (!start || *start < 0 || *start >= fileSize) return std::nullopt;
        if (endText.empty()) return std::pair{*start, fileSize - 1};
        const auto end = platform::parseIntegerAllowingPlus<std::int64_t>(endText);
        if (!end || *end < *start) return std::nullopt;
        return std::pair{*start, std::min(*end, fileSize - 1)};
    }
    if (endText.empty()) return std::nullopt;
    const auto suffix = platform::parseIntegerAllowingPlus<std::int64_t>(endText);
    if (!suffix || *suffix < 1) return std::nullopt;
    return std::pair{std::max<std::int64_t>(0, fileSize - *suffix), fileSize - 1};
}

QuarnHTTPResponse QuarnHTTPServer::serveStaticSite(const LocalSite& site, const Exchange& exchange) const {
    const std::string_view path = exchange.request.pathOnly();
    StaticFileLookup lookup = lookUpStaticFile(path, site.documentRoot, site.rootPath, true, false);
    const StaticFileResolution& resolution = lookup.resolution;
    if (resolution.kind == StaticFileResolution::Kind::file) {
        if (isPHPSourceExtension(lastComponentExtension(resolution.payload))) {
            const bool hasIndexPHPNow = FrameworkAndEnvDetector::hasIndexPHPNow(site.rootPath, site.documentRoot);
            return QuarnHTTPResponse::plainText(
                       403, "Forbidden",
                       std::string(hasIndexPHPNow ? kPHPSourceForbiddenSinceFound : kPHPSourceForbidden))
                .logged(site.name, "static");
        }
        return serveResolvedStaticFile(resolution.payload, site, exchange, "static", &lookup);
    }
    int status = 404;
    std::string_view reason = "Not Found";
    std::string body;
    switch (resolution.kind) {
    case StaticFileResolution::Kind::notFound: body = "File not found: " + resolution.payload; break;
    case StaticFileResolution::Kind::forbidden:
        status = 403, reason = "Forbidden", body = resolution.payload;
        break;
    case StaticFileResolution::Kind::badRequest:
        status = 400, reason = "Bad Request", body = resolution.payload;
        break;
    case StaticFileResolution::Kind::skipToDynamic:
    case StaticFileResolution::Kind::file: body = "File not found: " + std::string(path); break;
    }
    return QuarnHTTPResponse::plainText(status, reason, body).logged(site.name, "static");
}

QuarnHTTPResponse QuarnHTTPServer::serveResolvedStaticFile(const std::string& file, const LocalSite& site,
                                                           const Exchange& exchange, std::string_view logKind,
                                                           StaticFileLookup* lookup) const {
    const QuarnHTTPRequest& request = exchange.request;
    const bool isHead = request.method == "HEAD";
    // The file the lookup opened and checked is the one sent. Only a file
    // the lookup could not open itself is opened here, once.
    platform::ReadableFile readable;
    if (lookup && lookup->readable.isOpen()) {
        readable = std::move(lookup->readable);
    } else if (!lookup || !lookup->attributes) {
        readable = platform::ReadableFile::open(file);
    }
    std::optional<platform::FileAttributes> attributes = lookup ? lookup->attributes : std::nullopt;
    if (!attributes) {
        attributes = readable.isOpen() ? platform::fileAttributes(readable) : platform::fileAttributes(file);
    }
    if (!attributes) {
        const std::string body = "File not found: " + std::string(request.pathOnly());
        return QuarnHTTPResponse::plainText(404, "Not Found", body).logged(site.name, logKind);
    }
    const auto size = static_cast<std::int64_t>(attributes->size);
    // Weak: the tag says "same size and time", not "same bytes".
    std::string entityTag = "W/\"" + std::to_string(size) + "-" + std::to_string(attributes->modificationSeconds) + "\"";
    const bool withHSTS = exchange.isHTTPS && routes()->includeHSTSHeader();

    QuarnHTTPResponse response;
    response.siteName = site.name;
    response.logKind = std::string(logKind);
    // Built in place in the order they go out, never copied from a list.
    QuarnHTTPHeaders& headers = response.headers;
    headers.reserve(kFileReplyHeaderRoom);
    if (request.method == "GET" || isHead) {
        if (const auto condition = request.headerValue("If-None-Match")) {
            const std::string tag = platform::trimmed(*condition);
            if (tag == entityTag || tag == "*") {
                response.statusCode = 304;
                response.reasonPhrase = "Not Modified";
                headers.emplace_back("ETag", std::move(entityTag));
                headers.emplace_back("Cache-Control", "no-cache");
                headers.emplace_back("Accept-Ranges", "bytes");
                if (withHSTS) headers.emplace_back("Strict-Transport-Security", hstsHeaderValue);
                return response;
            }
        }
    }

    const std::string_view contentType = QuarnHTTPWireCodec::mimeType(lastComponentExtension(file));
    std::int64_t offset = 0;
    std::int64_t length = size;
    const auto range = request.headerValue("Range");
    const auto byteRange = range && rangeStillApplies(request, *attributes) ? parseByteRange(*range, size)
                                                                            : std::nullopt;
    if (byteRange) {
        response.statusCode = 206;
        response.reasonPhrase = "Partial Content";
        offset = byteRange->first;
        length = byteRange->second - byteRange->first + 1;
        headers.emplace_back("Content-Type", contentType);
        headers.emplace_back("ETag", std::move(entityTag));
        headers.emplace_back("Accept-Ranges", "bytes");
        headers.emplace_back("Content-Range", "bytes " + std::to_string(byteRange->first) + "-" +
                                                  std::to_string(byteRange->second) + "/" + std::to_string(size));
        headers.emplace_back("Cache-Control", "no-cache");
    } else {
        headers.emplace_back("Content-Type", contentType);
        headers.emplace_back("ETag", std::move(entityTag));
        headers.emplace_back("Accept-Ranges", "bytes");
        headers.emplace_back("Cache-Control", "no-cache");
    }
    if (withHSTS) headers.emplace_back("Strict-Transport-Security", hstsHeaderValue);
    response.body = QuarnHTTPResponse::FileBody{std::move(readable), static_cast<std::uint64_t>(offset), length};
    return response;
}

} // namespace zentoquarn
