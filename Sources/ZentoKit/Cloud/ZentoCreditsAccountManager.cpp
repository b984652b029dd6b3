/*
 * Keeps the account token in private JSON files and uses it to call the credits gateway. The
 * public operations hand a coroutine to `serialized`; for a gateway request its body builds a
 * GatewayCall, sends it through exchange and interprets the reply. Tokens are filed under the
 * gateway address resolved at that moment, so a change of address also changes which token is
 * found. redeemConnectCode trades a code for a token and stores it, later requests read it back
 * unless the caller passes one, and signOut removes it from the account files.
 */
#include "ZentoKit/Cloud/ZentoCreditsAccountManager.hpp"

#include "Platform/AtomicFile.hpp"
#include "Platform/Bundle.hpp"
#include "Platform/HTTPClient.hpp"
#include "Platform/Paths.hpp"
#include "Platform/ReadFile.hpp"
#include "Platform/URLComponents.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "Platform/UserDefaults.hpp"
#include "ZentoKit/Cloud/ZentoCreditsError.hpp"
#include "ZentoKit/Cloud/ZentoFeedbackService.hpp"
#include "ZentoKit/Utilities/ZentoAppVersion.hpp"
#include "ZentoKit/Utilities/ZentoJSONFieldReader.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace zentokit {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTokenKeyPrefix = "account-token ";
constexpr std::string_view kAppNameFallback = "Kelvane";
constexpr std::string_view kVersionFallback = "1.0.0";
constexpr std::string_view kBuildFallback = "100";
constexpr std::string_view kAccountDirVariable = "KELVANE_ACCOUNT_DIR";
constexpr std::string_view kLegacyAccountDirVariable = "RANKELLE_ACCOUNT_DIR";
constexpr std::string_view kAccountFolderName = "Kelvane";
constexpr std::string_view kLegacyAccountFolderName = "com.rankelle.rankelle";

// An unset variable gives none and an empty one gives "", a difference the constructor relies on.
// The name is copied because getenv needs a terminated string.
std::optional<std::string> environmentValue(std::string_view name) {
    if (const char* value = std::getenv(std::string(name).c_str())) {
        return std::string(value);
    }
    return std::nullopt;
}

// Blank counts as not configured, so the next source is tried. Slashes are stripped because the
// paths appended later begin with one.
std::optional<std::string> gatewayCandidate(const std::optional<std::string>& value) {
    if (!value) {
        return std::nullopt;
    }
    const std::string trimmed = platform::trimmed(*value);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return std::string(platform::trimmedOf(trimmed, "/"));
}

// The paths passed in start with a slash, so slashes are taken off the base before joining. An
// address that does not parse gives none.
std::optional<std::string> portalPage(std::string_view portalBase, std::string_view path) {
    const std::string address = std::string(platform::trimmedOf(portalBase, "/")) + std::string(path);
    if (!platform::parseURLComponents(address)) {
        return std::nullopt;
    }
    return address;
}

// The running system's name, the first word of the feedback client's description ("Linux").
std::string systemName() {
    const std::string description = ZentoFeedbackService::currentOSDescription();
    const std::string name = description.substr(0, description.find(' '));
    return name.empty() ? std::string("Linux") : name;
}

} // namespace

// Chooses the account files: the caller's folder first, then one from the environment, then the
// default folders. A folder from the environment stands alone, without a legacy file beside it.
// legacySeoDirectory counts only together with accountDirectory.
ZentoCreditsAccountManager::ZentoCreditsAccountManager(std::optional<fs::path> accountDirectory,
                                                       std::optional<fs::path> legacySeoDirectory,
                                                       std::optional<std::string> gatewayURLOverride,
                                                       platform::HTTPClient* session)
    : gatewayURLOverride_(std::move(gatewayURLOverride)),
      session_(session != nullptr ? *session : platform::HTTPClient::shared()), runtime_("credits-account", 1),
      strand_(runtime_.makeStrand()) {
    const fs::path applicationSupport = platform::Paths::applicationSupport();
    if (accountDirectory) {
        primaryAccountFile_ = *accountDirectory / accountFileName;
        if (legacySeoDirectory) {
            legacySeoAccountFile_ = *legacySeoDirectory / accountFileName;
        }
        return;
    }
    // The first variable that is set decides, even when blank (then the default folders stand).
    std::optional<std::string> fromEnvironment = environmentValue(kAccountDirVariable);
    if (!fromEnvironment) {
        fromEnvironment = environmentValue(kLegacyAccountDirVariable);
    }
    if (fromEnvironment && !platform::trimmed(*fromEnvironment).empty()) {
        primaryAccountFile_ = fs::path(*fromEnvironment) / accountFileName;
        return;
    }
    primaryAccountFile_ = applicationSupport / kAccountFolderName / accountFileName;
    legacySeoAccountFile_ = applicationSupport / kLegacyAccountFolderName / accountFileName;
}

// The runtime is shut down in the body, while the members still exist, because the operations'
// coroutines work on them through `this`.
ZentoCreditsAccountManager::~ZentoCreditsAccountManager() {
    runtime_.shutdown();
}

ZentoCreditsAccountManager& ZentoCreditsAccountManager::shared() {
    // Never destroyed: operations may still be under way while the process exits.
    static auto* manager = new ZentoCreditsAccountManager();
    return *manager;
}

// Takes the first source that is not blank: the override, the environment variable, the stored
// preference, then the built-in address. Nothing is cached, so a changed setting applies from the
// next call on.
std::string ZentoCreditsAccountManager::resolvedGatewayURL(const std::optional<std::string>& override) {
    if (auto value = gatewayCandidate(override)) {
        return *value;
    }
    if (auto value = gatewayCandidate(environmentValue(gatewayURLEnvironmentVariable))) {
        return *value;
    }
    if (auto value = gatewayCandidate(platform::UserDefaults::standard().string(std::string(gatewayURLDefaultsKey)))) {
        return *value;
    }
    return std::string(defaultGatewayURL);
}

// Gives name/version and system, such as "App/1.2.0 Linux"; the build number is not included.
std::string ZentoCreditsAccountManager::currentAppHeader() {
    const platform::Bundle& bundle = platform::Bundle::main();
    const std::string appName = ZentoFeedbackService::resolvedCurrentAppName(bundle, std::string(kAppNameFallback));
    const ZentoAppVersion version =
        ZentoAppVersion::current(bundle, std::string(kVersionFallback), std::string(kBuildFallback));
    return appName + "/" + version.shortVersion + " " + systemName();
}

// Only tr has a page of its own; any other language gets the English one. budgetsURL follows the
// same rule.
std::optional<std::string> ZentoCreditsAccountManager::topUpURL(std::string_view portalBase, ZentoLanguage language) {
    return portalPage(portalBase, language == ZentoLanguage::tr ? "/kredi" : "/en/credits");
}

std::optional<std::string> ZentoCreditsAccountManager::budgetsURL(std::string_view portalBase,
                                                                  ZentoLanguage language) {
    return portalPage(portalBase, language == ZentoLanguage::tr ? "/kullanim" : "/en/usage");
}

std::string ZentoCreditsAccountManager::portalHost() {
    if (auto components = platform::parseURLComponents(defaultPortalURL); components && !components->host.empty()) {
        return components->host;
    }
    return std::string(defaultPortalURL);
}

// MARK: - Account files

std::string ZentoCreditsAccountManager::tokenKey() const {
    // The address is part of the key, so one file can hold tokens for several gateways, and a
    // token is found only under the address it was saved for.
    return std::string(kTokenKeyPrefix) + resolvedGatewayURL(gatewayURLOverride_);
}

// The order is a ranking: readSavedToken stops at the first file with a usable token, so the
// primary file outranks the legacy one.
std::vector<fs::path> ZentoCreditsAccountManager::accountFiles() const {
    std::vector<fs::path> files{primaryAccountFile_};
    if (legacySeoAccountFile_) {
        files.push_back(*legacySeoAccountFile_);
    }
    return files;
}

// Missing and unreadable are kept apart for writeToken: a missing file gives it an empty map to
// start from, while an unreadable one must not be replaced. An empty object counts as read.
ZentoCreditsAccountManager::AccountFileContent ZentoCreditsAccountManager::readAccountFile(const fs::path& file) {
    using State = AccountFileContent::State;
    platform::StoredFileContent stored = platform::readStoredFile(file, maxAccountFileBytes);
    if (stored.status == platform::StoredFileContent::Status::missing) return {State::missing, {}, {}};
    if (!stored.isRead()) return {State::unreadable, {}, stored.problem};
    // The false turns a parse error into a discarded value instead of an exception.
    const nlohmann::json document = nlohmann::json::parse(stored.bytes, nullptr, false);
    if (document.is_discarded()) return {State::unreadable, {}, "not valid JSON"};
    const std::string notAMap = "not a JSON object whose values are all strings";
    if (!document.is_object()) return {State::unreadable, {}, notAMap};
    StringMap map;
    for (const auto& [key, value] : document.items()) {
        // One number or nested object rejects the whole file, since a map of strings could not
        // carry that value when the file is written back.
        if (!value.is_string()) return {State::unreadable, {}, notAMap};
        map.emplace(key, value.get<std::string>());
    }
    return {State::read, std::move(map), {}};
}

// For reading and removal, a missing file and an unreadable one mean the same: no map. writeToken
// needs the difference and calls readAccountFile itself.
std::optional<ZentoCreditsAccountManager::StringMap> ZentoCreditsAccountManager::readPrivateMap(const fs::path& file) {
    AccountFileContent content = readAccountFile(file);
    if (content.state != AccountFileContent::State::read) return std::nullopt;
    return std::move(content.map);
}

// Returns the problem as text, or none once the file is written. The file's whole content is
// replaced, so callers read it first and pass its other entries back in.
std::optional<std::string> ZentoCreditsAccountManager::persistPrivateMap(const StringMap& map, const fs::path& file) {
    // On a failure the previous file stays as it was.
    std::string encoded;
    // dump throws on a string that is not UTF-8. Encoding comes first, so this happens before the
    // file or its mode is touched.
    try {
        encoded = nlohmann::json(map).dump(2) + "\n";
    } catch (const std::exception&) {
        return "a value is not UTF-8 text";
    }
    constexpr auto privateFile = fs::perms::owner_read | fs::perms::owner_write;
    std::error_code ignored;
    // The replacement keeps the mode of the file it replaces: narrow that first,
    // so the token is never written into a file others may read. The folder is
    // made 0700 when it is created; a folder that exists keeps its mode (it
    // may be one the user chose for other files too).
    if (fs::is_regular_file(fs::symlink_status(file, ignored))) {
        fs::permissions(file, privateFile, ignored);
    }
    try {
        // The temporary file is created 0600, written, flushed and renamed over the account file.
        platform::writeFileAtomically(file, encoded, 0600, 0700);
    } catch (const fs::filesystem_error& failure) {
        return std::string(failure.what());
    } catch (const std::exception& failure) {
        return std::string(failure.what());
    }
    fs::permissions(file, privateFile, ignored);
    return std::nullopt;
}

// A file that cannot be read, lacks the key or holds a blank value is passed over and the next one
// is tried. Only a token under the current gateway's key counts.
std::optional<std::string> ZentoCreditsAccountManager::readSavedToken() const {
    const std::string key = tokenKey();
    for (const auto& file : accountFiles()) {
        const auto map = readPrivateMap(file);
        if (!map) {
            continue;
        }
        if (auto found = map->find(key); found != map->end()) {
            if (std::string token = platform::trimmed(found->second); !token.empty()) {
                return token;
            }
        }
    }
    return std::nullopt;
}

// A blank token is ignored without an error and leaves what is stored; removal is left to
// removeToken. Otherwise the token is offered to each account file, and success is judged by
// reading it back.
void ZentoCreditsAccountManager::writeToken(const std::string& token) const {
    const std::string trimmed = platform::trimmed(token);
    if (trimmed.empty()) {
        return;
    }
    // Checked before the files are read, so a token that is not UTF-8 changes none of them.
    if (!platform::isValidUTF8(trimmed)) {
        throw ZentoCreditsError::accountNotSaved(primaryAccountFile_.string() + ": the token is not UTF-8 text");
    }
    const std::string key = tokenKey();
    std::vector<std::string> problems;
    for (const auto& file : accountFiles()) {
        AccountFileContent content = readAccountFile(file);
        if (content.state == AccountFileContent::State::unreadable) {
            // Another application's data that this manager cannot read is never discarded.
            problems.push_back(file.string() + ": " + content.problem + "; the file was left unchanged");
            continue;
        }
        // The other keys in the map are carried over. For a missing file the map starts empty and
        // the file is created.
        content.map[key] = trimmed;
        if (auto problem = persistPrivateMap(content.map, file)) {
            problems.push_back(file.string() + ": " + *problem);
        }
    }
    // Saved means that the next read, here or in another application, finds
    // this token; a copy that could not be written elsewhere does not matter then.
    if (readSavedToken() != trimmed) {
        // Reached, for example, when the primary file still holds an older token because its write
        // failed: that one is read first and would hide the new token in the legacy file. If the
        // primary file is unreadable instead, the legacy copy is found and the save stands.
        if (problems.empty()) problems.push_back(primaryAccountFile_.string() + ": the token did not read back");
        throw ZentoCreditsError::accountNotSaved(platform::joined(problems, "; "));
    }
}

// Goes through each account file, as readSavedToken would otherwise find a copy left in the second
// one. Entries for other gateways stay.
void ZentoCreditsAccountManager::removeToken() const {
    const std::string key = tokenKey();
    for (const auto& file : accountFiles()) {
        auto map = readPrivateMap(file);
        if (!map || map->erase(key) == 0) {
            continue; // undecodable or without the key: left untouched
        }
        persistPrivateMap(*map, file); // a failure is silent: the file stays as it was
    }
}

// The lambdas are named before they are awaited: GCC 12 destroys a lambda
// temporary inside a co_await expression twice.
asio::awaitable<std::optional<std::string>> ZentoCreditsAccountManager::savedToken() {
    auto body = [this]() -> asio::awaitable<std::optional<std::string>> { co_return readSavedToken(); };
    co_return co_await serialized(body());
}

asio::awaitable<void> ZentoCreditsAccountManager::saveToken(std::string token) {
    // token is captured by reference; it lives in this coroutine's frame, which stays until the
    // await below is over.
    auto body = [this, &token]() -> asio::awaitable<void> {
        writeToken(token);
        co_return;
    };
    co_await serialized(body());
}

asio::awaitable<void> ZentoCreditsAccountManager::clearLocalToken() {
    auto body = [this]() -> asio::awaitable<void> {
        removeToken();
        co_return;
    };
    co_await serialized(body());
}

} // namespace zentokit

// MARK: - Gateway operations

namespace zentokit {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kProfilePath = "/v1/me";
constexpr std::string_view kAIModelsPath = "/v1/ai/models";
constexpr std::string_view kAppBudgetsPath = "/v1/app-budgets";
constexpr std::string_view kLogoutPath = "/v1/logout";
constexpr std::string_view kConnectTokenPath = "/v1/connect/token";
constexpr std::chrono::seconds kReadTimeout = 12s;
constexpr std::chrono::seconds kBudgetTimeout = 15s;
constexpr std::chrono::seconds kLogoutTimeout = 8s;
constexpr std::chrono::seconds kConnectTimeout = 15s;
constexpr std::string_view kNoHTTPResponse = "No HTTP response";
constexpr std::string_view kMissingAppIdentifier = "Missing app identifier.";

// The text ends up in an error, so a reply that is not UTF-8 gives an empty string instead of
// broken text.
std::string replyText(const platform::HTTPResponse& response) {
    std::string text = response.bodyText();
    return platform::isValidUTF8(text) ? text : std::string();
}

// What a URL path allows, less "/", "?" and "#", so the name stays one segment.
std::string pathSegmentEncoded(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // Works byte by byte, so a multi-byte character becomes several escapes: "my app/ü" gives
    // "my%20app%2F%C3%BC". The bytes are unsigned so that the shift yields an index from 0 to 15
    // for values above 127 too.
    for (unsigned char c : text) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          std::string_view("-._~!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
        if (kept) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// Absent, zero, negative and non-finite amounts are all sent as null; 25.5 is sent as it is.
nlohmann::json limitOrNull(std::optional<double> credits) {
    if (credits && *credits > 0 && std::isfinite(*credits)) {
        return *credits;
    }
    return nullptr;
}

// A reply that is not JSON or does not fit the record throws; of the callers, only
// saveAppBudgetSerialized catches that.
template <typename Record> Record decodeReply(const platform::HTTPResponse& response, std::string_view recordName) {
    return parseJSONDocument(response.bodyText(), recordName).get<Record>();
}

} // namespace

// path is a view, so its text must stay alive until exchange has used it; the constants do, and
// deleteAppBudgetSerialized keeps a local for it. Without a token the request carries no
// Authorization header.
struct ZentoCreditsAccountManager::GatewayCall {
    std::string method;
    std::string_view path;
    std::chrono::seconds timeout;
    std::optional<std::string> token;
    std::optional<nlohmann::json> body;
};

// Throws before anything is sent when there is neither an override nor a saved token. An override
// is not written to the account files.
std::string ZentoCreditsAccountManager::bearerToken(const std::optional<std::string>& tokenOverride) const {
    if (tokenOverride) {
        return *tokenOverride; // as given, even when empty
    }
    if (auto saved = readSavedToken()) {
        return *saved;
    }
    throw ZentoCreditsError::notSignedIn();
}

// Callers build the call as a named local: GCC 12 mishandles a braced
// temporary inside a co_await expression.
asio::awaitable<platform::HTTPResponse> ZentoCreditsAccountManager::exchange(GatewayCall call) {
    // The call is taken by value, so it lives in the coroutine's frame while the request is under
    // way. The address is resolved again here, by the same rule tokenKey uses.
    const std::string url = resolvedGatewayURL(gatewayURLOverride_) + std::string(call.path);
    if (!platform::parseURLComponents(url)) {
        throw ZentoCreditsError::invalidGatewayURL();
    }
    platform::HTTPRequest request;
    request.method = call.method;
    request.url = url;
    request.idleTimeout = call.timeout;
    request.connectTimeout = call.timeout;
    request.omittedHeaders = {"Accept"};
    // The app header goes along with the token, so redeemConnectCode sends neither.
    if (call.token) {
        request.headers.push_back({"Authorization", "Bearer " + *call.token});
        request.headers.push_back({"X-Tarvix-App", currentAppHeader()});
    }
    if (call.body) {
        request.headers.push_back({"Content-Type", "application/json"});
        const std::string serialized = call.body->dump();
        request.body.assign(serialized.begin(), serialized.end());
    } else {
        request.omittedHeaders.push_back("Content-Type");
    }
    try {
        co_return co_await session_.send(std::move(request));
    } catch (const platform::HTTPClientError& error) {
        // A scheme the client does not speak gives no HTTP reply at all.
        if (error.kind() == platform::HTTPClientError::Kind::unsupportedScheme) {
            // Status 0 stands for no reply. The client's other errors are rethrown unchanged, so
            // callers must expect HTTPClientError as well as ZentoCreditsError.
            throw ZentoCreditsError::serverError(0, std::string(kNoHTTPResponse));
        }
        throw;
    }
}

// 401 is tested first so that callers can tell a rejected token from other failures; the range
// test alone would make it a server error. 204 passes, 302 does not.
void ZentoCreditsAccountManager::requireSuccess(const platform::HTTPResponse& response) {
    if (response.status == 401) {
        throw ZentoCreditsError::unauthorized();
    }
    if (response.status < 200 || response.status > 299) {
        throw ZentoCreditsError::serverError(response.status, replyText(response));
    }
}

// The public half only hands over its arguments. The token is looked up in the private half, so it
// is read when that coroutine runs, not when it is created.
asio::awaitable<ZentoCreditAccountProfile>
ZentoCreditsAccountManager::fetchProfile(std::optional<std::string> tokenOverride) {
    co_return co_await serialized(fetchProfileSerialized(std::move(tokenOverride)));
}

asio::awaitable<ZentoCreditAccountProfile>
ZentoCreditsAccountManager::fetchProfileSerialized(std::optional<std::string> tokenOverride) {
    GatewayCall call{"GET", kProfilePath, kReadTimeout, bearerToken(tokenOverride), {}};
    const auto response = co_await exchange(std::move(call));
    requireSuccess(response);
    co_return decodeReply<ZentoCreditAccountProfile>(response, "ZentoCreditAccountProfile");
}

asio::awaitable<ZentoGatewayAIModelsResponse>
ZentoCreditsAccountManager::fetchAvailableAIProviders(std::optional<std::string> tokenOverride) {
    co_return co_await serialized(fetchAvailableAIProvidersSerialized(std::move(tokenOverride)));
}

asio::awaitable<ZentoGatewayAIModelsResponse>
ZentoCreditsAccountManager::fetchAvailableAIProvidersSerialized(std::optional<std::string> tokenOverride) {
    GatewayCall call{"GET", kAIModelsPath, kReadTimeout, bearerToken(tokenOverride), {}};
    const auto response = co_await exchange(std::move(call));
    requireSuccess(response);
    co_return decodeReply<ZentoGatewayAIModelsResponse>(response, "ZentoGatewayAIModelsResponse");
}

asio::awaitable<std::optional<ZentoAppBudgetStatus>>
ZentoCreditsAccountManager::saveAppBudget(std::string app, std::optional<double> dailyLimitCredits,
                                          std::optional<double> monthlyLimitCredits,
                                          std::optional<double> lowBalanceThresholdCredits,
                                          std::optional<std::string> tokenOverride) {
    co_return co_await serialized(saveAppBudgetSerialized(std::move(app), dailyLimitCredits, monthlyLimitCredits,
                                                          lowBalanceThresholdCredits, std::move(tokenOverride)));
}

// The token comes first, so a signed-out caller learns that even when the name is blank. A blank
// name fails with status 400 without a request being sent.
asio::awaitable<std::optional<ZentoAppBudgetStatus>> ZentoCreditsAccountManager::saveAppBudgetSerialized(
    std::string app, std::optional<double> dailyLimitCredits, std::optional<double> monthlyLimitCredits,
    std::optional<double> lowBalanceThresholdCredits, std::optional<std::string> tokenOverride) {
    std::string token = bearerToken(tokenOverride);
    const std::string name = platform::trimmed(app);
    if (name.empty()) {
        throw ZentoCreditsError::serverError(400, std::string(kMissingAppIdentifier));
    }
    // Both limits are in the body each time, so an absent argument goes out as null.
    nlohmann::json body = {{"app", name},
                           {"daily_limit_credits", limitOrNull(dailyLimitCredits)},
                           {"monthly_limit_credits", limitOrNull(monthlyLimitCredits)}};
    if (lowBalanceThresholdCredits) {
        // The threshold differs from the limits: it is left out when not given, while a given 0
        // goes out as null.
        body["low_balance_threshold_credits"] = limitOrNull(lowBalanceThresholdCredits);
    }
    GatewayCall call{"PUT", kAppBudgetsPath, kBudgetTimeout, std::move(token), body};
    const auto response = co_await exchange(std::move(call));
    requireSuccess(response);
    // The gateway answers with the status itself or wraps it; anything else
    // still counts as saved, with no status to show.
    try {
        // A wrapped reply has no "app" at its top level, so this decode throws and the second
        // attempt looks inside.
        co_return decodeReply<ZentoAppBudgetStatus>(response, "ZentoAppBudgetStatus");
    } catch (const std::exception&) {
    }
    try {
        const nlohmann::json reply = nlohmann::json::parse(response.bodyText());
        if (reply.is_object()) {
            for (const char* member : {"budget", "app_budget"}) {
                if (auto found = reply.find(member); found != reply.end()) {
                    // The first of the two members that exists decides: if it does not decode, the
                    // exception ends the search and no status is returned.
                    co_return found->get<ZentoAppBudgetStatus>();
                }
            }
        }
    } catch (const std::exception&) {
    }
    co_return std::nullopt;
}

asio::awaitable<void> ZentoCreditsAccountManager::deleteAppBudget(std::string app,
                                                                  std::optional<std::string> tokenOverride) {
    co_await serialized(deleteAppBudgetSerialized(std::move(app), std::move(tokenOverride)));
}

asio::awaitable<void> ZentoCreditsAccountManager::deleteAppBudgetSerialized(std::string app,
                                                                            std::optional<std::string> tokenOverride) {
    std::string token = bearerToken(tokenOverride);
    const std::string name = platform::trimmed(app);
    if (name.empty()) {
        throw ZentoCreditsError::serverError(400, std::string(kMissingAppIdentifier));
    }
    // Held in a local because GatewayCall keeps only a view of it; a temporary would be gone
    // before exchange reads it.
    const std::string path = std::string(kAppBudgetsPath) + "/" + pathSegmentEncoded(name);
    GatewayCall call{"DELETE", path, kBudgetTimeout, std::move(token), {}};
    const auto response = co_await exchange(std::move(call));
    requireSuccess(response);
}

asio::awaitable<void> ZentoCreditsAccountManager::signOut() {
    co_await serialized(signOutSerialized());
}

asio::awaitable<void> ZentoCreditsAccountManager::signOutSerialized() {
    // Without a saved token there is no session to end at the gateway, so the request is skipped.
    if (auto token = readSavedToken()) {
        try {
            GatewayCall call{"POST", kLogoutPath, kLogoutTimeout, std::move(token), {}};
            // The reply's status is not checked, so a 401 or a 500 is treated like a success.
            co_await exchange(std::move(call));
        } catch (const std::exception&) {
            // The gateway's answer, or its absence, changes nothing: the local token goes.
        }
    }
    removeToken();
}

asio::awaitable<std::string> ZentoCreditsAccountManager::redeemConnectCode(std::string code, std::string codeVerifier) {
    co_return co_await serialized(redeemConnectCodeSerialized(std::move(code), std::move(codeVerifier)));
}

asio::awaitable<std::string> ZentoCreditsAccountManager::redeemConnectCodeSerialized(std::string code,
                                                                                     std::string codeVerifier) {
    const nlohmann::json body = {{"code", std::move(code)}, {"code_verifier", std::move(codeVerifier)}};
    GatewayCall call{"POST", kConnectTokenPath, kConnectTimeout, std::nullopt, body};
    const auto response = co_await exchange(std::move(call));
    // A 2xx reply without a usable token falls through to the error at the end, which then carries
    // a status such as 200.
    if (response.status >= 200 && response.status <= 299) {
        try {
            const nlohmann::json reply = nlohmann::json::parse(response.bodyText());
            if (reply.is_object()) {
                if (auto found = reply.find("access_token");
                    found != reply.end() && found->is_string() && !found->get<std::string>().empty()) {
                    std::string token = found->get<std::string>();
                    // A failure to store the token is not a JSON exception, so it passes the
                    // handler below and the caller gets that error instead of a token.
                    writeToken(token);
                    co_return token;
                }
            }
        } catch (const nlohmann::json::exception&) {
            // Not JSON: reported below with the reply's text.
        }
    }
    // Every other outcome, a 401 included: the exchange has no session to expire.
    throw ZentoCreditsError::serverError(response.status, replyText(response));
}

} // namespace zentokit
