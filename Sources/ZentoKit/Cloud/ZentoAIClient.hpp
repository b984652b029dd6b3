#pragma once

#include "Platform/HTTPClient.hpp"
#include "Platform/URLComponents.hpp"
#include "ZentoKit/Cloud/ZentoAIChatStream.hpp"
#include "ZentoKit/Cloud/ZentoAIClientError.hpp"
#include "ZentoKit/Cloud/ZentoAIConfig.hpp"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zentokit {

class ZentoCreditsAccountManager;

// The kit's chat-completion client: a system and a user prompt go to the
// endpoint of a `ZentoAIConfig` (a local Ollama, an OpenAI-compatible server
// or the credits gateway), and the reply comes back whole (`complete`) or as
// a stream of pieces (`completeStreaming`). Gateway replies carry the
// account's live balance, which goes to `onBillingUpdate` when the host set
// one, else to the shared credits store on the main executor.
//
// A small value: copies share the session and the account manager. Calls
// keep no state and may run at once from any thread. The session must
// outlive every call and stream (the shared client lives until exit).
class ZentoAIClient {
public:
    // Awaited before the call that reported it returns; may be called from any thread.
    using BillingUpdate = std::function<asio::awaitable<void>(std::optional<double> availableUSD,
                                                              std::optional<double> creditsAvailable)>;

    // The balance a gateway reply carries; each figure finite when present.
    struct LiveBalance {
        std::optional<double> availableUSD;
        std::optional<double> creditsAvailable;

        bool isEmpty() const { return !availableUSD && !creditsAvailable; }
        bool operator==(const LiveBalance&) const = default;
    };

    static constexpr std::chrono::seconds oneShotTimeout{90};
    static constexpr std::chrono::seconds streamingTimeout{180};
    // A one-shot reply body longer than this fails as a transport error.
    static constexpr std::size_t maxReplyBytes = 16 * 1024 * 1024;
    // At most this much of an error reply's body is read while streaming.
    static constexpr std::size_t maxStreamErrorBodyBytes = 8192;
    // Error texts are cut to this many user-perceived characters.
    static constexpr std::size_t maxErrorTextCharacters = 300;

    // No session: the shared HTTP client. No manager: the shared account manager.
    explicit ZentoAIClient(platform::HTTPClient* session = nullptr,
                           std::shared_ptr<ZentoCreditsAccountManager> accountManager = nullptr,
                           BillingUpdate onBillingUpdate = {});

    // The reply's text. The saved account token (used for the gateway when no
    // key is given) is sent only to the gateway's own origin. Throws
    // ZentoAIClientError, or the HTTP client's errors
    // (transport, time-out, cancellation) unchanged.
    asio::awaitable<std::string> complete(std::string systemPrompt, std::string userPrompt, ZentoAIConfig config,
                                          std::optional<std::string> apiKey = std::nullopt) const;

    // Returns at once; every failure, a bad endpoint or a missing key
    // included, arrives as the stream's ending error. A reply that stops
    // before its end mark ends with `incompleteResponse`; events that carry an
    // error yield nothing and the stream goes on. A reply that brings no piece
    // for the streaming time-out (keep-alive comments alone, say) ends with
    // the HTTP client's `timedOut`. The reply is read only as fast as the
    // stream is consumed, and time spent waiting for the consumer does not
    // count.
    ZentoAIChatStream completeStreaming(std::string systemPrompt, std::string userPrompt, ZentoAIConfig config,
                                        std::optional<std::string> apiKey = std::nullopt) const;

    // What a reply with a status outside 2xx means, from its status and body.
    static ZentoAIClientError parseHTTPError(int statusCode, std::string_view data);

    // Readers of replies, shared by both forms.
    static LiveBalance extractBillingBalance(const platform::HTTPHeaders* headers, const nlohmann::json* object);
    static std::optional<std::string> extractNonStreamingContent(const nlohmann::json& object);
    // A JSON number, or text holding one whole; only finite values count.
    static std::optional<double> parseFiniteDouble(const nlohmann::json* value);

    // The streaming time-out of this client's later streams (a host that
    // wants an answer sooner; tests), `streamingTimeout` until set.
    void setStreamingTimeout(std::chrono::milliseconds limit) { streamingTimeout_ = limit; }

private:
    asio::awaitable<platform::HTTPRequest> buildRequest(const std::string& systemPrompt,
                                                        const std::string& userPrompt, const ZentoAIConfig& config,
                                                        const std::optional<std::string>& apiKey, bool stream) const;
    asio::awaitable<std::string> credential(const ZentoAIConfig& config, const platform::URLComponents& endpoint,
                                            const std::optional<std::string>& apiKey) const;
    asio::awaitable<void> notifyBillingUpdate(LiveBalance balance) const;

    // The producer of one stream, on a background executor.
    static asio::awaitable<void> produce(ZentoAIClient client, std::shared_ptr<ZentoAIChatStream::Channel> channel,
                                         std::string systemPrompt, std::string userPrompt, ZentoAIConfig config,
                                         std::optional<std::string> apiKey);
    asio::awaitable<void> streamInto(ZentoAIChatStream::Channel& channel, const std::string& systemPrompt,
                                     const std::string& userPrompt, const ZentoAIConfig& config,
                                     const std::optional<std::string>& apiKey) const;

    platform::HTTPClient* session_;
    std::shared_ptr<ZentoCreditsAccountManager> accountManager_;
    BillingUpdate onBillingUpdate_;
    std::chrono::milliseconds streamingTimeout_ = streamingTimeout;
};

} // namespace zentokit
