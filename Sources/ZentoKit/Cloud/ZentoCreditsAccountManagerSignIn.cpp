// The sign-in flows of ZentoCreditsAccountManager: browser sign-in over the
// loopback callback, device sign-in, and the connect address.

#include "ZentoKit/Cloud/ZentoCreditsAccountManager.hpp"

#include "Platform/HTTPClient.hpp"
#include "Platform/LoopbackCallbackSocket.hpp"
#include "Platform/MainExecutor.hpp"
#include "Platform/URLComponents.hpp"
#include "Platform/URLOpener.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoKit/Cloud/ZentoCreditsAccountStore.hpp"
#include "ZentoKit/Cloud/ZentoCreditsError.hpp"
#include "ZentoKit/Cloud/ZentoFeedbackService.hpp"
#include "ZentoKit/Cloud/ZentoLoopbackHTTP.hpp"
#include "ZentoKit/Cloud/ZentoPKCECrypto.hpp"
#include "ZentoKit/Localization/ZentoText.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <map>

namespace zentokit {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kConnectPath = "/baglan";
constexpr std::string_view kDeviceCodePath = "/v1/device/code";
constexpr std::string_view kDeviceTokenPath = "/v1/device/token";
// Used twice per device call, once as the idle limit and once as the connect limit.
constexpr std::chrono::seconds kDeviceCallTimeout = 15s;
// 32 random bytes become 43 base64url characters before any padding, the shortest verifier PKCE
// accepts; fewer bytes would fall below that.
constexpr std::size_t kVerifierBytes = 32;
constexpr std::size_t kStateBytes = 16;

// The gate in front of the connect address, the desktop opener and the device calls. Text that
// does not parse, another scheme such as "file" and an empty host all give false rather than an
// error.
bool isWebAddress(std::string_view address) {
    auto components = platform::parseURLComponents(address);
    return components && (components->scheme == "http" || components->scheme == "https") &&
           !components->host.empty();
}

// Query values keep the unreserved characters and ":", "/", "?", "@"; every
// other byte ("&", "=", "+", "#" and the blank among them) is percent-encoded.
std::string encodedQueryValue(std::string_view value) {
    // The bytes are read as unsigned so that c >> 4 stays within 0 to 15 and indexes this table
    // even for UTF-8 bytes above 0x7F. A blank (0x20) becomes "%20", and "ç" (C3 A7) becomes
    // "%C3%A7".
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : value) {
        bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~' || c == ':' || c == '/' || c == '?' || c == '@';
        if (kept) {
            encoded.push_back(static_cast<char>(c));
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 0x0f];
        }
    }
    return encoded;
}

// The running system's word, as the application header carries it ("Linux").
std::string signInSystemName() {
    const std::string description = ZentoFeedbackService::currentOSDescription();
    // Without a blank, find gives npos and substr keeps the whole description. A description that
    // is empty or starts with a blank leaves an empty name, hence the fallback below.
    const std::string name = description.substr(0, description.find(' '));
    return name.empty() ? std::string("Linux") : name;
}

// Text for a serverError. A body that is not valid UTF-8 yields an empty string, so the status
// alone then describes the failure.
std::string signInReplyText(const platform::HTTPResponse& response) {
    std::string text = response.bodyText();
    return platform::isValidUTF8(text) ? text : std::string();
}

ZentoCreditsError errorOf(const ZentoLoopbackFailure& failure) {
    switch (failure.kind) {
    case ZentoLoopbackFailure::Kind::timedOut: return ZentoCreditsError::signInTimedOut();
    case ZentoLoopbackFailure::Kind::cancelled: return ZentoCreditsError::signInCancelled();
    // Leaves the switch for the return below, the one case that carries the failure's own message
    // along.
    case ZentoLoopbackFailure::Kind::failed: break;
    }
    return ZentoCreditsError::signInFailed(failure.message);
}

// Everything one browser sign-in holds open, closed on every exit: the
// browser's connection first, then the listening socket, then the signal.
struct SignInResources {
    // -1 marks a descriptor not yet held. The browser's stays -1 until the callback arrives, so a
    // sign-in that ends earlier passes -1 to closeDescriptor.
    int browserFD = -1;
    int listenFD = -1;
    std::shared_ptr<ZentoLoopbackCancelSignal> signal;

    // Runs when the sign-in coroutine returns, throws or is destroyed while suspended, so no exit
    // path needs its own cleanup. Keep one instance per sign-in, since a copy would close the same
    // descriptors again.
    ~SignInResources() {
        platform::loopbacksocket::closeDescriptor(browserFD);
        platform::loopbacksocket::closeDescriptor(listenFD);
        if (signal) signal->close();
    }
};

std::string finalPage(bool connected, ZentoLanguage language) {
    if (connected) {
        return ZentoLoopbackHTTP::resultPage(
            200, "OK", "#3ee6a8", zentoText("✓ Kelvane Account Connected", "✓ Kelvane Hesabı Bağlandı", language),
            zentoText("Your shared credits are ready across all Kelvane apps. You can close this browser tab.",
                      "Ortak kredileriniz tüm Kelvane uygulamalarında kullanıma hazır. Bu tarayıcı sekmesini "
                      "kapatabilirsiniz.",
                      language));
    }
    return ZentoLoopbackHTTP::resultPage(
        400, "Bad Request", "#ff647c",
        zentoText("Connection code expired or invalid", "Bağlantı kodu geçersiz veya süresi doldu", language),
        zentoText("Please return to your Kelvane app and click Connect again.",
                  "Lütfen Kelvane uygulamanıza dönüp yeniden Bağlan düğmesine tıklayın.", language));
}

// The gateway issued a token that could not be stored: the tab says so, and why.
std::string notSavedPage(const ZentoCreditsError& error, ZentoLanguage language) {
    return ZentoLoopbackHTTP::resultPage(
        500, "Internal Server Error", "#ff647c",
        zentoText("Kelvane account not saved", "Kelvane hesabı kaydedilemedi", language), error.describe(language));
}

} // namespace

std::optional<std::string> ZentoCreditsAccountManager::connectURL(std::string_view portalBase, std::uint16_t port,
                                                                  std::string_view challenge, std::string_view state) {
    // Slashes around the base are trimmed first, so a base with or without a final "/" gives a
    // single slash before the path.
    const std::string base = std::string(platform::trimmedOf(portalBase, "/")) + std::string(kConnectPath);
    if (!isWebAddress(base)) return std::nullopt;
    // A vector keeps the parameters in this order. The challenge travels here but the verifier
    // does not; it is sent later with the code. A client of "ZentoQuarn/2.1 Linux" ends up as
    // "ZentoQuarn/2.1%20Linux".
    const std::vector<std::pair<std::string, std::string>> items = {
        {"redirect_uri", "http://127.0.0.1:" + std::to_string(port)},
        {"code_challenge", std::string(challenge)},
        {"code_challenge_method", "S256"},
        {"state", std::string(state)},
        {"client", currentAppHeader()},
    };
    std::string address = base;
    // A base that already holds a "?" is continued with "&"; from the second pair on the separator
    // is "&" in either case.
    char separator = base.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [name, value] : items) {
        address += separator;
        address += name + "=" + encodedQueryValue(value);
        separator = '&';
    }
    if (!isWebAddress(address)) return std::nullopt;
    return address;
}

void ZentoCreditsAccountManager::openInBrowser(const std::string& url) const {
    // The address may come from the gateway: only a web address goes to the desktop.
    if (!isWebAddress(url)) return;
    // The check above comes before this choice, so a recorder put in by a test receives just the
    // addresses the desktop would have received.
    if (urlOpener_) {
        urlOpener_(url);
    } else {
        platform::openURL(url); // whether the opener started is not reported
    }
}

// Runs on the caller's executor rather than the strand, so other operations proceed while the user
// is in the browser; redeemConnectCode does the gateway and file work. Parameters are taken by
// value because they must outlive the suspensions.
asio::awaitable<std::string>
ZentoCreditsAccountManager::startOneClickSignIn(std::string portalBase, double timeoutSeconds, bool openBrowser,
                                                bool syncSharedStore,
                                                std::function<void(const std::string&)> onConnectURLReady) {
    // The verifier stays in this coroutine until the code is redeemed, and the address shows just
    // its SHA-256 hash. A code seen in the browser's address is therefore not enough to obtain the
    // token.
    const std::string verifier = ZentoPKCECrypto::randomBase64URL(kVerifierBytes);
    const std::string challenge = ZentoPKCECrypto::sha256Base64URL(verifier);
    const std::string state = ZentoPKCECrypto::randomBase64URL(kStateBytes);

    // Binding comes first because the port is part of the redirect address, and because the
    // listener must exist before the browser can be sent back to it.
    auto bound = ZentoLoopbackHTTP::bindEphemeralLoopback();
    if (auto* failure = std::get_if<ZentoLoopbackFailure>(&bound)) throw errorOf(*failure);
    const auto listener = std::get<ZentoLoopbackListener>(bound);

    SignInResources resources;
    // Ownership passes to resources before the next step that can throw, so the listening socket
    // is closed even if creating the signal or the address fails.
    resources.listenFD = listener.fd;
    resources.signal = std::make_shared<ZentoLoopbackCancelSignal>();

    const auto address = connectURL(portalBase, listener.port, challenge, state);
    if (!address) throw ZentoCreditsError::invalidGatewayURL();
    // Called inline and before the browser opens, so a caller that passes openBrowser as false can
    // still show the address. An exception from the callback ends the sign-in.
    if (onConnectURLReady) onConnectURLReady(*address);
    if (openBrowser) openInBrowser(*address);

    // The same state that went into the address is passed here, which lets the callback be matched
    // to this attempt. The signal is shared, so the waiting side can hold it independently of this
    // frame.
    auto waited = co_await ZentoLoopbackHTTP::awaitCallback(listener.fd, state, timeoutSeconds, resources.signal);
    if (auto* failure = std::get_if<ZentoLoopbackFailure>(&waited)) throw errorOf(*failure);
    auto hit = std::get<ZentoLoopbackCallbackHit>(std::move(waited));
    // Taken over at once, so the connection is closed even if redeeming throws. It is held open
    // during the exchange so that the tab's page can report the real outcome.
    resources.browserFD = hit.clientFD;

    const ZentoLanguage language = ZentoLanguage::current();
    std::string token;
    try {
        token = co_await redeemConnectCode(std::move(hit.code), verifier);
    } catch (const ZentoCreditsError& error) {
        // With accountNotSaved the gateway had accepted the code, so the page about an expired or
        // invalid code would mislead the user.
        const bool notSaved = error.kind() == ZentoCreditsError::Kind::accountNotSaved;
        ZentoLoopbackHTTP::writeRawResponse(resources.browserFD,
                                            notSaved ? notSavedPage(error, language) : finalPage(false, language));
        throw;
    } catch (...) {
        // Errors of other types, such as those of the HTTP client or the JSON decoder, also answer
        // the tab before they continue to the caller unchanged.
        ZentoLoopbackHTTP::writeRawResponse(resources.browserFD, finalPage(false, language));
        throw;
    }
    // Written after the token is saved, so the tab does not claim success too early, and before
    // the refresh, so the tab does not wait for it.
    ZentoLoopbackHTTP::writeRawResponse(resources.browserFD, finalPage(true, language));
    if (syncSharedStore) {
        // The refresh runs on the main executor and is awaited, so it has finished before the
        // token is returned.
        co_await asio::co_spawn(platform::MainExecutor::shared().executor(),
                                ZentoCreditsAccountStore::shared().refresh(), asio::use_awaitable);
    }
    co_return token;
}

// Device calls carry neither the bearer token nor the application header.
asio::awaitable<platform::HTTPResponse> ZentoCreditsAccountManager::postDeviceCall(std::string_view path,
                                                                                  std::string body) {
    // Resolved anew on each call, so a changed environment variable or user default applies from
    // the next request.
    const std::string url = resolvedGatewayURL(gatewayURLOverride_) + std::string(path);
    if (!isWebAddress(url)) throw ZentoCreditsError::invalidGatewayURL();
    platform::HTTPRequest request;
    request.method = "POST";
    request.url = url;
    request.idleTimeout = kDeviceCallTimeout;
    request.connectTimeout = kDeviceCallTimeout;
    request.omittedHeaders = {"Accept"};
    request.headers.push_back({"Content-Type", "application/json"});
    request.body.assign(body.begin(), body.end());
    // A reply over the client's default body limit (4 MiB) fails as a transport error.
    co_return co_await session_.send(std::move(request));
}

asio::awaitable<ZentoDeviceSignInStart> ZentoCreditsAccountManager::startDeviceSignIn(std::string clientName) {
    co_return co_await serialized(startDeviceSignInSerialized(std::move(clientName)));
}

asio::awaitable<ZentoDeviceSignInStart>
ZentoCreditsAccountManager::startDeviceSignInSerialized(std::string clientName) {
    // The nested braces build a JSON object: a clientName of "Zento" on Linux gives
    // {"client":"Zento Linux"}. A name that is not valid UTF-8 makes dump throw.
    const nlohmann::json body = {{"client", clientName + " " + signInSystemName()}};
    const auto response = co_await postDeviceCall(kDeviceCodePath, body.dump());
    if (response.status < 200 || response.status > 299) {
        throw ZentoCreditsError::serverError(response.status, signInReplyText(response));
    }
    // A successful status with a body that is not JSON, or lacks what the conversion requires,
    // throws the decoder's error rather than a ZentoCreditsError.
    co_return nlohmann::json::parse(response.bodyText()).get<ZentoDeviceSignInStart>();
}

// Sends one request and does not wait or repeat; the pace of polling, including the reaction to
// slowDown, is up to the caller.
asio::awaitable<ZentoDevicePollResult> ZentoCreditsAccountManager::pollDeviceSignIn(std::string deviceCode) {
    co_return co_await serialized(pollDeviceSignInSerialized(std::move(deviceCode)));
}

asio::awaitable<ZentoDevicePollResult>
ZentoCreditsAccountManager::pollDeviceSignInSerialized(std::string deviceCode) {
    const nlohmann::json body = {{"device_code", std::move(deviceCode)}};
    const auto response = co_await postDeviceCall(kDeviceTokenPath, body.dump());
    // Parsing with exceptions off turns a malformed body into a discarded value. Replacing
    // anything but an object with an empty one lets the lookups below find nothing, so such
    // replies end in serverError.
    nlohmann::json reply = nlohmann::json::parse(response.bodyText(), nullptr, false);
    if (!reply.is_object()) reply = nlohmann::json::object();

    if (response.status >= 200 && response.status <= 299) {
        if (auto found = reply.find("access_token");
            found != reply.end() && found->is_string() && !found->get<std::string>().empty()) {
            std::string token = found->get<std::string>();
            // Saved before approval is reported: if writeToken throws, the caller gets that error
            // instead of approved. It must also precede the move of token below.
            writeToken(token);
            co_return ZentoDevicePollResult::approved(std::move(token));
        }
    }
    // Looked up whatever the status is, since pending and denied answers may come with an error
    // status: a 400 with "authorization_pending" returns pending instead of throwing.
    if (auto error = reply.find("error"); error != reply.end() && error->is_string()) {
        // Built once, on first use. "invalid_grant" shares the expired outcome, so the caller
        // handles both alike.
        static const std::map<std::string, ZentoDevicePollResult> outcomes = {
            {"authorization_pending", ZentoDevicePollResult::pending()},
            {"slow_down", ZentoDevicePollResult::slowDown()},
            {"access_denied", ZentoDevicePollResult::denied()},
            {"expired_token", ZentoDevicePollResult::expired()},
            {"invalid_grant", ZentoDevicePollResult::expired()},
        };
        if (auto outcome = outcomes.find(error->get<std::string>()); outcome != outcomes.end()) {
            co_return outcome->second;
        }
    }
    // Reached by unknown error names, unreadable bodies and a 2xx reply without a usable token, so
    // the reported status can itself be 200.
    throw ZentoCreditsError::serverError(response.status, signInReplyText(response));
}

} // namespace zentokit
