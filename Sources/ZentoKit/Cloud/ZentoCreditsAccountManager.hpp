#pragma once

#include "Platform/ServerRuntime.hpp"
#include "ZentoKit/Cloud/ZentoCreditAccountProfile.hpp"
#include "ZentoKit/Cloud/ZentoDeviceSignInStart.hpp"
#include "ZentoKit/Cloud/ZentoGatewayAIModelsResponse.hpp"
#include "ZentoKit/Localization/ZentoLanguage.hpp"

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class HTTPClient;
struct HTTPResponse;
} // namespace platform

namespace zentokit {

// The kit's client of the maker's credits gateway, and keeper of the bearer
// token in the account file that all of the maker's applications share.
//
// Operations are serialized on a strand of the manager's own thread: they run
// one at a time, each to completion or to its next network wait, and while one
// waits for the gateway the others may run. Callers await them from any
// executor and resume on their own. Every token operation reads the account
// files afresh, so a sign-in or sign-out made by another application is seen
// by the next read.
class ZentoCreditsAccountManager {
public:
    static constexpr std::string_view defaultGatewayURL = ZENTOKIT_CREDITS_GATEWAY_URL;
    static constexpr std::string_view defaultPortalURL = ZENTOKIT_CREDITS_PORTAL_URL;
    // The fixed start of every connection code the portal issues.
    static constexpr std::string_view connectionCodePrefix = ZENTOKIT_CREDITS_CONNECTION_CODE_PREFIX;
    static constexpr std::string_view gatewayURLDefaultsKey = "com.kelvane.creditsGatewayURL";
    static constexpr std::string_view gatewayURLEnvironmentVariable = "KELVANE_API_URL";
    static constexpr std::string_view accountFileName = "account.json";
    // Account files larger than this count as unreadable.
    static constexpr std::uintmax_t maxAccountFileBytes = 1024 * 1024;

    // Folders are used as given; without `accountDirectory` the environment
    // ("KELVANE_ACCOUNT_DIR", then "RANKELLE_ACCOUNT_DIR") or the default
    // folders decide, and `legacySeoDirectory` is not used.
    explicit ZentoCreditsAccountManager(std::optional<std::filesystem::path> accountDirectory = std::nullopt,
                                        std::optional<std::filesystem::path> legacySeoDirectory = std::nullopt,
                                        std::optional<std::string> gatewayURLOverride = std::nullopt,
                                        platform::HTTPClient* session = nullptr);
    ~ZentoCreditsAccountManager();
    ZentoCreditsAccountManager(const ZentoCreditsAccountManager&) = delete;
    ZentoCreditsAccountManager& operator=(const ZentoCreditsAccountManager&) = delete;

    // The process-wide manager, made on first use with the default folders, no
    // override and the shared HTTP client; it lives until the process ends.
    static ZentoCreditsAccountManager& shared();

    // The first non-blank of the override, $KELVANE_API_URL and the user
    // default, trimmed of blanks and of "/" at both ends; else the default.
    static std::string resolvedGatewayURL(const std::optional<std::string>& override);
    // "<AppName>/<shortVersion> <system>", e.g. "ZentoQuarn/2.1 Linux".
    static std::string currentAppHeader();
    // The portal's credits and usage pages; nothing when no URL forms.
    static std::optional<std::string> topUpURL(std::string_view portalBase, ZentoLanguage language);
    static std::optional<std::string> budgetsURL(std::string_view portalBase, ZentoLanguage language);
    // The built-in portal's host name, as the credits texts show it.
    static std::string portalHost();

    const std::filesystem::path& primaryAccountFile() const { return primaryAccountFile_; }
    const std::optional<std::filesystem::path>& legacySeoAccountFile() const { return legacySeoAccountFile_; }
    const std::optional<std::string>& gatewayURLOverride() const { return gatewayURLOverride_; }

    // Token operations. Reading and clearing report no file failure. Saving
    // throws ZentoCreditsError::accountNotSaved, naming each file and why,
    // when the token would not be read back afterwards (an account file that
    // cannot be decoded is left as it is, never replaced; a token that is not
    // UTF-8 text cannot be stored).
    asio::awaitable<std::optional<std::string>> savedToken();
    asio::awaitable<void> saveToken(std::string token);
    asio::awaitable<void> clearLocalToken();

    // Gateway operations: they throw ZentoCreditsError, or the HTTP client's
    // and the decoder's errors unchanged.
    asio::awaitable<ZentoCreditAccountProfile> fetchProfile(std::optional<std::string> tokenOverride = std::nullopt);
    asio::awaitable<ZentoGatewayAIModelsResponse>
    fetchAvailableAIProviders(std::optional<std::string> tokenOverride = std::nullopt);
    asio::awaitable<std::optional<ZentoAppBudgetStatus>>
    saveAppBudget(std::string app, std::optional<double> dailyLimitCredits, std::optional<double> monthlyLimitCredits,
                  std::optional<double> lowBalanceThresholdCredits,
                  std::optional<std::string> tokenOverride = std::nullopt);
    asio::awaitable<void> deleteAppBudget(std::string app, std::optional<std::string> tokenOverride = std::nullopt);
    // Never fails: the local token is removed whatever the gateway says.
    asio::awaitable<void> signOut();
    // Exchanges a browser sign-in code for a token, saves it and returns it as
    // received; a token that could not be saved is accountNotSaved.
    asio::awaitable<std::string> redeemConnectCode(std::string code, std::string codeVerifier);

    // Sign-in flows.
    //
    // Browser sign-in: opens the portal's connect page with a PKCE challenge
    // and a loopback redirect, waits (on a thread of its own, without holding
    // the manager) for the browser to come back, exchanges the code, saves the
    // token, answers the browser tab and returns the token. Cancelling the
    // awaiting coroutine ends the wait with signInCancelled. A portal base
    // that is not an absolute http or https address is invalidGatewayURL,
    // before anything is opened or reported.
    asio::awaitable<std::string>
    startOneClickSignIn(std::string portalBase, double timeoutSeconds, bool openBrowser, bool syncSharedStore,
                        std::function<void(const std::string&)> onConnectURLReady = {});
    // Device sign-in: the code the user approves anywhere, then one poll per call.
    asio::awaitable<ZentoDeviceSignInStart> startDeviceSignIn(std::string clientName);
    asio::awaitable<ZentoDevicePollResult> pollDeviceSignIn(std::string deviceCode);

    // "<portal>/baglan" with redirect_uri, code_challenge, code_challenge_method,
    // state and client; nothing when the portal is not an absolute http(s) address.
    static std::optional<std::string> connectURL(std::string_view portalBase, std::uint16_t port,
                                                 std::string_view challenge, std::string_view state);

    // Hands a web address to the desktop's browser (http and https only);
    // tests put a recorder in place of the desktop's opener.
    void openInBrowser(const std::string& url) const;
    void setURLOpener(std::function<void(const std::string&)> opener) { urlOpener_ = std::move(opener); }

private:
    using StringMap = std::map<std::string, std::string>;

    // Runs an operation on the manager's strand; the caller resumes on its own executor.
    template <typename T> asio::awaitable<T> serialized(asio::awaitable<T> operation) {
        co_return co_await asio::co_spawn(strand_, std::move(operation), asio::use_awaitable);
    }

    std::string tokenKey() const;
    std::vector<std::filesystem::path> accountFiles() const;
    std::optional<std::string> readSavedToken() const;
    void writeToken(const std::string& token) const;
    void removeToken() const;
    struct AccountFileContent {
        enum class State { missing, read, unreadable };
        State state = State::missing;
        StringMap map;
        std::string problem; // why unreadable, in English
    };
    static AccountFileContent readAccountFile(const std::filesystem::path& file);
    static std::optional<StringMap> readPrivateMap(const std::filesystem::path& file);
    // Nothing on success, else why the file was not written.
    static std::optional<std::string> persistPrivateMap(const StringMap& map, const std::filesystem::path& file);

    struct GatewayCall;
    // The override as given, else the saved token; notSignedIn without either.
    std::string bearerToken(const std::optional<std::string>& tokenOverride) const;
    // Sends one gateway request; invalidGatewayURL when base + path is no URL.
    asio::awaitable<platform::HTTPResponse> exchange(GatewayCall call);
    // unauthorized for 401, serverError for any other status outside 2xx.
    static void requireSuccess(const platform::HTTPResponse& response);

    asio::awaitable<ZentoCreditAccountProfile> fetchProfileSerialized(std::optional<std::string> tokenOverride);
    asio::awaitable<ZentoGatewayAIModelsResponse>
    fetchAvailableAIProvidersSerialized(std::optional<std::string> tokenOverride);
    asio::awaitable<std::optional<ZentoAppBudgetStatus>>
    saveAppBudgetSerialized(std::string app, std::optional<double> dailyLimitCredits,
                            std::optional<double> monthlyLimitCredits, std::optional<double> lowBalanceThresholdCredits,
                            std::optional<std::string> tokenOverride);
    asio::awaitable<void> deleteAppBudgetSerialized(std::string app, std::optional<std::string> tokenOverride);
    asio::awaitable<void> signOutSerialized();
    asio::awaitable<std::string> redeemConnectCodeSerialized(std::string code, std::string codeVerifier);

    asio::awaitable<platform::HTTPResponse> postDeviceCall(std::string_view path, std::string body);
    asio::awaitable<ZentoDeviceSignInStart> startDeviceSignInSerialized(std::string clientName);
    asio::awaitable<ZentoDevicePollResult> pollDeviceSignInSerialized(std::string deviceCode);

    std::function<void(const std::string&)> urlOpener_;
    std::filesystem::path primaryAccountFile_;
    std::optional<std::filesystem::path> legacySeoAccountFile_;
    std::optional<std::string> gatewayURLOverride_;
    platform::HTTPClient& session_;
    platform::ServerRuntime runtime_;
    platform::ServerRuntime::Strand strand_;
};

} // namespace zentokit
