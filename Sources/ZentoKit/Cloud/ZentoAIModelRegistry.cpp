/*
 * Loads, refreshes and stores the AI model catalog, and lists the models that local runtimes
 * offer. The public coroutines spawn their work on one strand, and the private methods there share
 * the in-memory document and its metadata. Both syncing and discovery begin with
 * loadCurrentOnStrand, which fills that pair once from disk or from the fallback. A sync then
 * decides by age whether to ask, and replaces files and memory after a reply that decodes and
 * holds models. File helpers turn unreadable input into an absent value, so callers fall back to
 * the next source.
 */
#include "ZentoKit/Cloud/ZentoAIModelRegistry.hpp"

#include "Platform/HTTPClient.hpp"
#include "Platform/Iso8601.hpp"
#include "Platform/Paths.hpp"
#include "Platform/ReadFile.hpp"
#include "Platform/UUID.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "Platform/UserDefaults.hpp"
#include "ZentoKit/Utilities/ZentoModuleBundle.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#ifndef ZENTOKIT_AI_MODELS_URL
#define ZENTOKIT_AI_MODELS_URL "https://kelvane.com/api/v1/ai/models.json"
#endif

namespace zentokit {

namespace {

// Six hours, given to the empty document that stands in when no built-in catalog can be read.
constexpr std::int64_t fallbackTTLSeconds = 21600;
// Applied by sendWithin to connecting and to idling separately, so a slow reply that keeps sending
// bytes may take longer in total.
constexpr std::chrono::milliseconds probeTimeout{1400};
constexpr std::size_t maxListingBytes = 4 * 1024 * 1024;

std::string nowText() { return platform::iso8601::format(std::chrono::system_clock::now()); }

// A cache file of any other type or size counts as missing.
std::optional<std::string> readFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    auto content = platform::readStoredFile(path, maxBytes);
    if (!content.isRead()) return std::nullopt;
    return std::move(content.bytes);
}

// An undecodable catalog becomes an absent value, so a damaged cache, resource or download is
// handled like a missing one. Exceptions of other types pass through to the caller.
std::optional<ZentoAIModelCatalogDocument> decodeCatalog(std::string_view bytes) {
    try {
        return ZentoAIModelCatalogDocument::decode(bytes);
    } catch (const ZentoAICatalogDecodingError&) {
        return std::nullopt;
    }
}

// The whole reply, or nothing when there was none: an invalid address, no
// connection within `limit`, `limit` without a byte moving, a transport
// failure or a body over the request's bound. The limit is the client's own
// connect and idle limit, so a cancelled transfer never outlives its caller.
asio::awaitable<std::optional<platform::HTTPResponse>> sendWithin(platform::HTTPClient& session,
                                                                   platform::HTTPRequest request,
                                                                   std::chrono::milliseconds limit) {
    request.connectTimeout = limit;
    request.idleTimeout = limit;
    // Validation and the awaited send both sit inside the try block, so a bad address and a failed
    // transfer end in the same empty result. Awaiting here, instead of handing the awaitable on,
    // is what lets the handler see errors raised during the transfer.
    try {
        platform::HTTPClient::validate(request);
        co_return co_await session.send(std::move(request));
    } catch (const std::exception&) {
        // No reply: the caller keeps what it has.
    }
    co_return std::nullopt;
}

std::string probeAddress(std::string_view base, std::string_view path) {
    return std::string(platform::trimmedOf(base, "/")) + std::string(path);
}

// The list under `member` when the reply is a 2xx JSON object holding a list
// of objects there; one element that is not an object spoils the list.
std::optional<nlohmann::json> listingEntries(const std::optional<platform::HTTPResponse>& reply,
                                             const char* member) {
    if (!reply || reply->status < 200 || reply->status > 299) {
        return std::nullopt;
    }
    // With exceptions turned off, malformed text parses to a discarded value, which is not an
    // object and so leaves at the next check.
    auto body = nlohmann::json::parse(reply->bodyText(), nullptr, false);
    if (!body.is_object()) {
        return std::nullopt;
    }
    auto it = body.find(member);
    if (it == body.end() || !it->is_array()) {
        return std::nullopt;
    }
    // Checked here because nonEmptyText and sizeOf call find and compare with end, which presumes
    // that an entry is an object.
    for (const auto& entry : *it) {
        if (!entry.is_object()) {
            return std::nullopt;
        }
    }
    return *it;
}

std::optional<std::string> nonEmptyText(const nlohmann::json& entry, const char* member) {
    auto it = entry.find(member);
    if (it == entry.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

// The byte size as a signed 64-bit number, or absent when it is missing, not a number or out of
// range. An absent size does not drop the model.
std::optional<std::int64_t> sizeOf(const nlohmann::json& entry) {
    auto it = entry.find("size");
    if (it == entry.end() || !it->is_number()) {
        return std::nullopt;
    }
    if (it->is_number_float()) {
        double size = it->get<double>();
        // The upper bound is 2^63, the first double too large for the result type; converting it
        // or anything beyond would be undefined. Writing the test as a negated range also turns
        // away NaN, for which both comparisons are false.
        if (!(size > -9223372036854775808.0 && size < 9223372036854775808.0)) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(size); // the fraction is cut off
    }
    // The JSON library stores non-negative integers as unsigned, so a value such as 2^63 has to be
    // caught before the signed read below, which would turn it negative.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        return std::nullopt;
    }
    return it->get<std::int64_t>();
}

ZentoAIDiscoveredLocalModel discovered(const ZentoAIModelCatalogDocument& catalog, std::string_view provider,
                                       std::string_view runtimeName, const std::string& name,
                                       std::optional<std::int64_t> size) {
    ZentoAIDiscoveredLocalModel model;
    model.id = std::string(provider) + "/" + name;
    model.providerId = std::string(provider);
    model.apiModelId = name;
    model.sizeBytes = size;
    // The provider-qualified id is tried first and the bare name second: for "llama3.2" in Ollama,
    // "ollama/llama3.2" and then "llama3.2". With no match the name shown becomes "llama3.2
    // (Ollama)".
    model.catalogMatch = catalog.model(model.id);
    if (!model.catalogMatch) {
        model.catalogMatch = catalog.model(name);
    }
    model.displayName =
        model.catalogMatch ? model.catalogMatch->displayName : name + " (" + std::string(runtimeName) + ")";
    return model;
}

} // namespace

std::string ZentoAIModelRegistry::defaultCatalogURL() { return ZENTOKIT_AI_MODELS_URL; }

ZentoAIModelRegistry& ZentoAIModelRegistry::shared() {
    // Held by pointer and not deleted, so the destructor, with its runtime shutdown, does not run
    // while the process exits. Initialization of the local static is thread-safe.
    static ZentoAIModelRegistry* registry =
        new ZentoAIModelRegistry(std::nullopt, std::nullopt, platform::HTTPClient::shared());
    return *registry;
}

ZentoAIModelRegistry::ZentoAIModelRegistry(std::optional<std::filesystem::path> cacheDirectory,
                                           std::optional<std::string> remoteURLOverride,
                                           platform::HTTPClient& session,
                                           std::function<ZentoAIModelCatalogDocument()> bundledFallback)
    : cacheDirectory_(cacheDirectory ? *cacheDirectory
                                     : platform::Paths::applicationSupport() / "Kelvane" / "AI"),
      remoteURLOverride_(std::move(remoteURLOverride)), session_(session),
      bundledFallback_(bundledFallback ? std::move(bundledFallback)
                                       : std::function<ZentoAIModelCatalogDocument()>([] { return loadBundledFallback(); })),
      runtime_("ai-registry", 1), strand_(runtime_.makeStrand()) {}

// The body runs before the members are destroyed, so the runtime is shut down while the cached
// state and paths that its work uses still exist.
ZentoAIModelRegistry::~ZentoAIModelRegistry() { runtime_.shutdown(); }

std::string ZentoAIModelRegistry::resolvedCatalogURL(const std::optional<std::string>& override) {
    if (auto value = platform::nonBlankTrimmed(override)) {
        return *value;
    }
    // The key is copied into a string because a string_view does not promise the terminating null
    // that getenv needs. The temporary lives until the call has returned.
    const char* environment = std::getenv(std::string(catalogURLEnvironmentVariable).c_str());
    if (auto value = platform::nonBlankTrimmed(environment ? std::optional<std::string>(environment) : std::nullopt)) {
        return *value;
    }
    const auto stored = platform::UserDefaults::standard().string(std::string(catalogURLDefaultsKey));
    if (auto value = platform::nonBlankTrimmed(stored)) {
        return *value;
    }
    return defaultCatalogURL();
}

ZentoAIModelCatalogDocument ZentoAIModelRegistry::loadBundledFallback() {
    return loadBundledFallback(ZentoModuleBundle::resourcePath(bundledResourceName, "json"));
}

ZentoAIModelCatalogDocument ZentoAIModelRegistry::loadBundledFallback(const std::optional<std::filesystem::path>& file) {
    if (file) {
        if (auto bytes = readFile(*file, maxCatalogBytes)) {
            if (auto document = decodeCatalog(*bytes)) {
                return *document;
            }
        }
    }
    // No models are set, which marks this document as a last resort: loadCurrentOnStrand pairs it
    // with metadata that has no check time, so the next sync asks at once despite the six hours
    // set here.
    ZentoAIModelCatalogDocument empty;
    empty.schemaVersion = 1;
    empty.catalogVersion = "fallback";
    empty.updatedAt = nowText();
    empty.ttlSeconds = fallbackTTLSeconds;
    empty.source = defaultCatalogURL();
    return empty;
}

asio::awaitable<ZentoAIModelRegistry::Current> ZentoAIModelRegistry::loadCurrent() {
    // The lambda is kept in a named local because its coroutine reads the captured this from the
    // lambda object, not from its own frame. The object must therefore outlive the awaited work,
    // which this suspended frame ensures.
    auto onStrand = [this]() -> asio::awaitable<Current> { co_return loadCurrentOnStrand(); };
    auto work = onStrand();
    co_return co_await asio::co_spawn(strand_, std::move(work), asio::use_awaitable);
}

asio::awaitable<ZentoAIModelRegistry::SyncResult> ZentoAIModelRegistry::syncIfNeeded(bool force) {
    // Calling syncOnStrand creates the coroutine without running it; its body starts once co_spawn
    // places it on the strand, so the cached state is not touched on the caller's executor.
    auto work = syncOnStrand(force);
    co_return co_await asio::co_spawn(strand_, std::move(work), asio::use_awaitable);
}

asio::awaitable<std::vector<ZentoAIDiscoveredLocalModel>>
ZentoAIModelRegistry::discoverLocalModels(std::string ollamaBaseURL, std::string lmStudioBaseURL) {
    // The addresses move into the coroutine's own parameters, so they stay valid across its
    // network waits.
    auto work = discoverOnStrand(std::move(ollamaBaseURL), std::move(lmStudioBaseURL));
    co_return co_await asio::co_spawn(strand_, std::move(work), asio::use_awaitable);
}

// Must run on the strand. It has no suspension point, so two operations cannot both find memory
// empty and load it twice. After the first call the files are not read again, and later changes
// come from syncOnStrand.
ZentoAIModelRegistry::Current ZentoAIModelRegistry::loadCurrentOnStrand() {
    if (inMemoryDocument_ && inMemoryMeta_) {
        return {*inMemoryDocument_, *inMemoryMeta_};
    }
    std::optional<ZentoAIModelSyncMeta> storedMeta;
    if (auto bytes = readFile(metaFileURL(), maxMetaBytes)) {
        // Malformed JSON yields a discarded value, which decode answers with an absent result, the
        // same as for a missing file.
        storedMeta = ZentoAIModelSyncMeta::decode(nlohmann::json::parse(*bytes, nullptr, false));
    }
    const std::string address = resolvedCatalogURL(remoteURLOverride_);

    std::optional<ZentoAIModelCatalogDocument> cached;
    if (auto bytes = readFile(modelsFileURL(), maxCatalogBytes)) {
        cached = decodeCatalog(*bytes);
    }
    if (cached && !cached->models.empty()) {
        // Stored metadata is taken whole, so a catalog downloaded in an earlier run keeps its
        // origin "remote". Without it the catalog still counts, but having neither check time nor
        // entity tag, the next sync asks at once for a full copy.
        inMemoryMeta_ = storedMeta ? *storedMeta
                                   : ZentoAIModelSyncMeta{std::nullopt, std::nullopt, std::nullopt, address,
                                                          cached->catalogVersion, ZentoAICatalogOrigin::localCache};
        inMemoryDocument_ = std::move(*cached);
    } else {
        // A cache without models is no cache; its metadata is not used either.
        inMemoryDocument_ = bundledFallback_();
        inMemoryMeta_ = ZentoAIModelSyncMeta{std::nullopt, std::nullopt, std::nullopt, address,
                                             inMemoryDocument_->catalogVersion, ZentoAICatalogOrigin::bundled};
    }
    return {*inMemoryDocument_, *inMemoryMeta_};
}

asio::awaitable<ZentoAIModelRegistry::SyncResult> ZentoAIModelRegistry::syncOnStrand(bool force) {
    // These are copies, so changes to meta below reach other operations only where it is assigned
    // back to inMemoryMeta_.
    auto [document, meta] = loadCurrentOnStrand();
    const std::string address = resolvedCatalogURL(remoteURLOverride_);

    // A check time that is missing or cannot be parsed falls through to the request.
    if (!force && meta.lastCheckedAt) {
        if (auto checked = platform::iso8601::parse(*meta.lastCheckedAt)) {
            const auto now = std::chrono::system_clock::now();
            if (*checked > now) {
                // A check "in the future" (a clock set back, a copied cache)
                // counts as one made now, so the time-to-live runs from here
                // instead of until that date. The repaired time goes to disk
                // too: kept in memory only, every fresh start would read the
                // future date again and skip the sync until that date.
                meta.lastCheckedAt = platform::iso8601::format(now);
                inMemoryMeta_ = meta;
                persistMeta(meta);
                checked = now;
            }
            const auto elapsed = std::chrono::duration<double>(now - *checked).count();
            // The floor wins over a shorter catalog value: with a ttl of 60, a check 299 seconds
            // old ends here, while one 300 seconds old leads to a request.
            if (elapsed < static_cast<double>(std::max(document.ttlSeconds, minimumTTLSeconds))) {
                co_return SyncResult{std::move(document), std::move(meta), false};
            }
        }
    }

    platform::HTTPRequest request;
    request.method = "GET";
    request.url = address;
    request.headers = {{"Accept", "application/json"}, {"User-Agent", "ZentoKit-AICatalog/1.0"}};
    // A forced sync leaves the tag out, so the server has no condition to answer with 304 and
    // sends the catalog itself.
    if (!force && meta.etag && !meta.etag->empty()) {
        request.headers.push_back({"If-None-Match", *meta.etag});
    }
    request.maxBodyBytes = maxCatalogBytes;
    // Taken before sending, so the time-to-live counts from the question and not from the end of a
    // slow download.
    const std::string requestedAt = nowText();

    // The strand is free while the reply is awaited.
    auto reply = co_await sendWithin(session_, std::move(request), requestTimeout);
    // The check time stays as it was, so the next call may ask again without waiting for the
    // time-to-live. The same holds for error statuses and unusable bodies below.
    if (!reply) {
        co_return SyncResult{std::move(document), std::move(meta), false};
    }
    // Unchanged on the server: the check time moves forward, while lastSyncedAt keeps the time of
    // the last accepted download.
    if (reply->status == 304) {
        meta.lastCheckedAt = requestedAt;
        meta.sourceUrl = address;
        inMemoryMeta_ = meta;
        persistMeta(meta);
        co_return SyncResult{std::move(document), std::move(meta), false};
    }
    if (reply->status < 200 || reply->status > 299) {
        co_return SyncResult{std::move(document), std::move(meta), false};
    }
    const std::string body = reply->bodyText();
    auto received = decodeCatalog(body);
    // A catalog without models is refused even when it decodes, matching the rule for the cache,
    // so it cannot replace a usable one.
    if (!received || received->models.empty()) {
        co_return SyncResult{std::move(document), std::move(meta), false};
    }
    ZentoAIModelSyncMeta updated{reply->header("ETag") ? reply->header("ETag") : meta.etag,
                                 requestedAt,
                                 requestedAt,
                                 address,
                                 received->catalogVersion,
                                 ZentoAICatalogOrigin::remote};
    // The received text is stored instead of a re-encoded document, so members that decoding
    // ignores survive in the cache. There is no suspension from the reply to the end, so other
    // operations on the strand see memory either before or after the whole update.
    persistAtomic(body, modelsFileURL());
    persistMeta(updated);
    inMemoryDocument_ = *received;
    inMemoryMeta_ = updated;
    co_return SyncResult{std::move(*received), std::move(updated), true};
}

asio::awaitable<std::vector<ZentoAIDiscoveredLocalModel>>
ZentoAIModelRegistry::discoverOnStrand(std::string ollamaBaseURL, std::string lmStudioBaseURL) {
    // A copy taken before the waits, so both listings are matched against the same catalog even if
    // a sync replaces it meanwhile.
    const ZentoAIModelCatalogDocument catalog = loadCurrentOnStrand().document;
    std::vector<ZentoAIDiscoveredLocalModel> found;

    platform::HTTPRequest ollama;
    ollama.url = probeAddress(ollamaBaseURL, "/api/tags");
    ollama.maxBodyBytes = maxListingBytes;
    // The probes run one after the other. A runtime that does not answer adds no entries and does
    // not keep the other from being asked.
    auto ollamaReply = co_await sendWithin(session_, std::move(ollama), probeTimeout);
    if (auto entries = listingEntries(ollamaReply, "models")) {
        for (const auto& entry : *entries) {
            if (auto name = nonEmptyText(entry, "name")) {
                found.push_back(discovered(catalog, "ollama", "Ollama", *name, sizeOf(entry)));
            }
        }
    }

    platform::HTTPRequest lmStudio;
    lmStudio.url = probeAddress(lmStudioBaseURL, "/models");
    lmStudio.maxBodyBytes = maxListingBytes;
    auto lmStudioReply = co_await sendWithin(session_, std::move(lmStudio), probeTimeout);
    if (auto entries = listingEntries(lmStudioReply, "data")) {
        for (const auto& entry : *entries) {
            if (auto id = nonEmptyText(entry, "id")) {
                // No size is read from this listing, so it stays absent.
                found.push_back(discovered(catalog, "lmstudio", "LM Studio", *id, std::nullopt));
            }
        }
    }
    co_return found;
}

void ZentoAIModelRegistry::persistMeta(const ZentoAIModelSyncMeta& meta) {
    nlohmann::json value = meta; // keys come out sorted
    persistAtomic(value.dump(2), metaFileURL());
}

// Writes a complete temporary file and renames it over the target, so a reader finds either the
// old content or the new, not a partial file.
void ZentoAIModelRegistry::persistAtomic(std::string_view data, const std::filesystem::path& target) {
    // Every failure here is silent by design: the catalog in memory stays
    // current and the next accepted download writes the cache again.
    std::error_code error;
    std::filesystem::create_directories(cacheDirectory_, error);
    if (error) {
        return;
    }
    // Placed in the target's own directory because rename cannot cross file systems. The random
    // part keeps concurrent writers apart, and O_EXCL below refuses a name that already exists.
    const auto temporary =
        cacheDirectory_ / ("." + target.filename().string() + "." + platform::UUID().string() + ".tmp");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    bool written = true;
    // write may take fewer bytes than offered: if 4 of 10 are taken, the next round offers the
    // remaining 6. An interrupted call is repeated, and a result of zero counts as failure, so the
    // loop cannot spin forever.
    for (std::size_t offset = 0; offset < data.size();) {
        const ssize_t n = ::write(fd, data.data() + offset, data.size() - offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            written = false;
            break;
        }
        offset += static_cast<std::size_t>(n);
    }
    // The data is flushed before the rename, so the target name does not come to refer to content
    // still waiting to be written.
    written = written && ::fsync(fd) == 0;
    // close stands first in the condition so that the descriptor is released even after a failed
    // write.
    written = ::close(fd) == 0 && written;
    if (!written) {
        std::filesystem::remove(temporary, error);
        return;
    }
    std::filesystem::rename(temporary, target, error);
    if (error) {
        std::filesystem::remove(temporary, error);
    }
}

} // namespace zentokit
