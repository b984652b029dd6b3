#include "ZentoKit/Cloud/ZentoAIClient.hpp"

#include "Platform/MainExecutor.hpp"
#include "Platform/ServerRuntime.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoKit/Cloud/ZentoCreditAccountProfile.hpp"
#include "ZentoKit/Cloud/ZentoCreditsAccountManager.hpp"
#include "ZentoKit/Cloud/ZentoCreditsAccountStore.hpp"
#include "ZentoKit/Cloud/ZentoAIStreamLineReader.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <initializer_list>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace zentokit {

namespace {

constexpr std::string_view kBudgetExceededCode = "app_budget_exceeded";
constexpr std::string_view kBillingMember = "kelvane_billing";
constexpr std::string_view kAvailableUSDHeader = "X-Tarvix-Available-Usd";
constexpr std::string_view kCreditsAvailableHeader = "X-Tarvix-Credits-Available";
constexpr std::string_view kAppHeader = "X-Tarvix-App";

// The member when the value is an object that has it.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const std::string* textMember(const nlohmann::json* object, std::string_view key) {
    const nlohmann::json* value = object && object->is_object() ? member(*object, key) : nullptr;
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

bool isArrayOfObjects(const nlohmann::json* value) {
    return value && value->is_array() &&
           std::all_of(value->begin(), value->end(), [](const nlohmann::json& element) { return element.is_object(); });
}

// The first candidate that is text.
std::optional<std::string> firstText(std::initializer_list<const std::string*> candidates) {
    for (const std::string* candidate : candidates) {
        if (candidate) {
            return *candidate;
        }
    }
    return std::nullopt;
}

std::uint64_t effectivePort(const platform::URLComponents& url) {
    if (url.port) {
        return *url.port;
    }
    return url.scheme == "https" ? 443 : url.scheme == "http" ? 80 : 0;
}

bool sameOrigin(const platform::URLComponents& a, const platform::URLComponents& b) {
    return a.scheme == b.scheme && platform::asciiLowercased(a.host) == platform::asciiLowercased(b.host) &&
           effectivePort(a) == effectivePort(b);
}

// "scheme://host[:port]": where a request goes, without the path, query or
// user information a URL may carry.
std::string originText(const platform::URLComponents& url) {
    const bool ipv6 = url.host.find(':') != std::string::npos;
    std::string text = url.scheme + "://" + (ipv6 ? "[" + url.host + "]" : url.host);
    if (url.port) {
        text += ":" + std::to_string(*url.port);
    }
    return text;
}

// Texts of the content parts that have one, joined with nothing between them.
std::string joinedPartTexts(const nlohmann::json& parts) {
    std::string joined;
    for (const auto& part : parts) {
        if (const std::string* text = textMember(&part, "text")) {
            joined += *text;
        }
    }
    return joined;
}

// The piece of one server-sent event's object.
std::optional<std::string> eventPiece(const nlohmann::json& object) {
    const nlohmann::json* choices = member(object, "choices");
    if (!isArrayOfObjects(choices) || choices->empty()) {
        return std::nullopt;
    }
    const nlohmann::json& choice = choices->front();
    if (const nlohmann::json* delta = member(choice, "delta"); delta && delta->is_object()) {
        const nlohmann::json* content = member(*delta, "content");
        if (content && content->is_string()) {
            return content->get<std::string>();
        }
        if (isArrayOfObjects(content)) {
            std::string joined = joinedPartTexts(*content);
            return joined.empty() ? std::nullopt : std::optional(std::move(joined));
        }
    }
    if (const std::string* content = textMember(member(choice, "message"), "content")) {
        return *content;
    }
    if (const nlohmann::json* text = member(choice, "text")) {
        return text->is_string() ? std::optional(text->get<std::string>()) : std::nullopt;
    }
    return std::nullopt;
}

// The piece of one Ollama line's object.
std::optional<std::string> ollamaPiece(const nlohmann::json& object) {
    if (const std::string* content = textMember(member(object, "message"), "content")) {
        return *content;
    }
    if (const std::string* response = textMember(&object, "response")) {
        return *response;
    }
    return std::nullopt;
}

// An object that reports a failure in the middle of a stream.
bool carriesError(const nlohmann::json& object) {
    const nlohmann::json* error = member(object, "error");
    return error && (error->is_object() || (error->is_string() && !error->get_ref<const std::string&>().empty()));
}

asio::awaitable<void> applyToSharedStore(ZentoAIClient::LiveBalance balance) {
    ZentoCreditsAccountStore::shared().applyLiveBillingBalance(balance.availableUSD, balance.creditsAvailable);
    co_return;
}

} // namespace

ZentoAIClient::ZentoAIClient(platform::HTTPClient* session, std::shared_ptr<ZentoCreditsAccountManager> accountManager,
                             BillingUpdate onBillingUpdate)
    : session_(session != nullptr ? session : &platform::HTTPClient::shared()),
      accountManager_(accountManager ? std::move(accountManager)
                                     : std::shared_ptr<ZentoCreditsAccountManager>(
                                           std::shared_ptr<void>(), &ZentoCreditsAccountManager::shared())),
      onBillingUpdate_(std::move(onBillingUpdate)) {}

asio::awaitable<std::string> ZentoAIClient::credential(const ZentoAIConfig& config,
                                                       const platform::URLComponents& endpoint,
                                                       const std::optional<std::string>& apiKey) const {
    const std::string key = apiKey ? platform::trimmed(*apiKey) : std::string();
    if (config.provider == ZentoAIProvider::openAI) {
        if (key.empty()) {
            throw ZentoAIClientError::missingAPIKey();
        }
        co_return key;
    }
    if (!key.empty()) {
        co_return key;
    }
    const std::optional<std::string> token = co_await accountManager_->savedToken();
    if (!token || token->empty()) {
        throw ZentoAIClientError::missingAPIKey();
    }
    // The saved token is the one of the manager's gateway: it goes to that
    // origin and to no other, and the user is told why when the endpoint lies
    // elsewhere.
    const std::string gatewayURL = ZentoCreditsAccountManager::resolvedGatewayURL(accountManager_->gatewayURLOverride());
    const auto gateway = platform::parseURLComponents(gatewayURL);
    if (!gateway || !sameOrigin(endpoint, *gateway)) {
        throw ZentoAIClientError::accountTokenNotForEndpoint(originText(endpoint),
                                                             gateway ? originText(*gateway) : gatewayURL);
    }
    co_return *token;
}

asio::awaitable<platform::HTTPRequest> ZentoAIClient::buildRequest(const std::string& systemPrompt,
                                                                   const std::string& userPrompt,
                                                                   const ZentoAIConfig& config,
                                                                   const std::optional<std::string>& apiKey,
                                                                   bool stream) const {
    const auto endpoint = platform::parseURLComponents(config.endpointURL);
    if (!endpoint || endpoint->host.empty()) {
        throw ZentoAIClientError::invalidEndpoint();
    }
    std::optional<std::string> bearer;
    if (config.provider != ZentoAIProvider::ollamaLocal) {
        bearer = co_await credential(config, *endpoint, apiKey);
    }

    platform::HTTPRequest request;
    request.method = "POST";
    request.url = config.endpointURL;
    request.idleTimeout = stream ? streamingTimeout_ : std::chrono::milliseconds(oneShotTimeout);
    request.connectTimeout = request.idleTimeout;
    // A stream is as long as the model writes; only its lines are bounded.
    request.maxBodyBytes = stream ? std::numeric_limits<std::size_t>::max() : maxReplyBytes;
    request.headers.push_back({"Content-Type", "application/json"});
    if (stream && config.provider != ZentoAIProvider::ollamaLocal) {
        request.headers.push_back({"Accept", "text/event-stream"});
    } else {
        request.omittedHeaders.push_back("Accept");
    }
    if (bearer) {
        request.headers.push_back({"Authorization", "Bearer " + *bearer});
    }
    if (config.provider == ZentoAIProvider::kelvaneCredits) {
        request.headers.push_back({std::string(kAppHeader), ZentoCreditsAccountManager::currentAppHeader()});
    }

    nlohmann::json body = {
        {"model", config.model},
        {"messages", nlohmann::json::array({{{"role", "system"}, {"content", systemPrompt}},
                                            {{"role", "user"}, {"content", userPrompt}}})},
    };
    if (stream) {
        body["stream"] = true;
    } else if (config.provider == ZentoAIProvider::ollamaLocal) {
        body["stream"] = false;
    }
    const std::string serialized = body.dump();
    request.body.assign(serialized.begin(), serialized.end());
    co_return request;
}

asio::awaitable<std::string> ZentoAIClient::complete(std::string systemPrompt, std::string userPrompt,
                                                     ZentoAIConfig config, std::optional<std::string> apiKey) const {
    platform::HTTPRequest request = co_await buildRequest(systemPrompt, userPrompt, config, apiKey, false);
    // Only HTTP is spoken: another scheme gets no reply, and nothing is read.
    const auto scheme = platform::parseURLComponents(request.url)->scheme;
    if (scheme != "http" && scheme != "https") {
        throw ZentoAIClientError::emptyResponse();
    }
    const platform::HTTPResponse response = co_await session_->send(std::move(request));
    const std::string_view body(reinterpret_cast<const char*>(response.body.data()), response.body.size());
    if (response.status < 200 || response.status > 299) {
        throw parseHTTPError(response.status, body);
    }
    // A body that is not a JSON object just has no content.
    const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
    const nlohmann::json* object = parsed.is_object() ? &parsed : nullptr;
    if (config.provider == ZentoAIProvider::kelvaneCredits) {
        const LiveBalance balance = extractBillingBalance(&response.headers, object);
        if (!balance.isEmpty()) {
            co_await notifyBillingUpdate(balance);
        }
    }
    if (object) {
        if (auto content = extractNonStreamingContent(*object)) {
            co_return std::move(*content);
        }
    }
    throw ZentoAIClientError::emptyResponse();
}

ZentoAIClientError ZentoAIClient::parseHTTPError(int statusCode, std::string_view data) {
    const std::string raw = platform::isValidUTF8(data) ? platform::trimmed(data) : std::string();
    std::optional<std::string> code;
    std::optional<std::string> message;
    std::optional<std::string> app;
    const nlohmann::json parsed = nlohmann::json::parse(data, nullptr, false);
    if (parsed.is_object()) {
        const nlohmann::json* error = member(parsed, "error");
        const nlohmann::json* errorObject = error && error->is_object() ? error : nullptr;
        code = firstText({textMember(&parsed, "error"), textMember(errorObject, "code"),
                          textMember(errorObject, "type"), textMember(&parsed, "code")});
        message = firstText({textMember(&parsed, "message"), textMember(errorObject, "message")});
        app = firstText({textMember(&parsed, "app"), textMember(errorObject, "app")});
    }
    if (statusCode == 402) {
        const bool budget = (code && platform::lowercased(*code) == kBudgetExceededCode) ||
                            platform::lowercased(raw).find(kBudgetExceededCode) != std::string::npos;
        if (budget) {
            return ZentoAIClientError::appBudgetExceeded(std::move(app), std::move(message));
        }
        return ZentoAIClientError::insufficientCredits(std::move(message));
    }
    const std::string& text = message && !message->empty() ? *message : code && !code->empty() ? *code : raw;
    return ZentoAIClientError::httpError(statusCode, platform::graphemePrefix(text, maxErrorTextCharacters));
}

ZentoAIClient::LiveBalance ZentoAIClient::extractBillingBalance(const platform::HTTPHeaders* headers,
                                                                const nlohmann::json* object) {
    LiveBalance balance;
    if (const nlohmann::json* billing = object ? member(*object, kBillingMember) : nullptr;
        billing && billing->is_object()) {
        balance.availableUSD = parseFiniteDouble(member(*billing, "available_usd"));
        if (!balance.availableUSD) {
            if (auto micros = parseFiniteDouble(member(*billing, "available_micros"))) {
                balance.availableUSD = *micros / kMicrosPerDollar;
            }
        }
        balance.creditsAvailable = parseFiniteDouble(member(*billing, "credits_available"));
    }
    if (headers) {
        if (!balance.availableUSD) {
            if (auto text = platform::headerValue(*headers, kAvailableUSDHeader)) {
                const nlohmann::json value = *text;
                balance.availableUSD = parseFiniteDouble(&value);
            }
        }
        if (!balance.creditsAvailable) {
            if (auto text = platform::headerValue(*headers, kCreditsAvailableHeader)) {
                const nlohmann::json value = *text;
                balance.creditsAvailable = parseFiniteDouble(&value);
            }
        }
    }
    return balance;
}

std::optional<double> ZentoAIClient::parseFiniteDouble(const nlohmann::json* value) {
    std::optional<double> number;
    if (value && value->is_number()) {
        number = value->get<double>();
    } else if (value && value->is_string()) {
        std::string text = platform::trimmed(value->get_ref<const std::string&>());
        std::string_view digits = text;
        // from_chars takes a leading "-" but no "+".
        if (digits.starts_with('+') && !digits.substr(1).starts_with('-')) {
            digits.remove_prefix(1);
        }
        double parsed = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), parsed, std::chars_format::general);
        if (!digits.empty() && error == std::errc() && end == digits.data() + digits.size()) {
            number = parsed;
        }
    }
    if (number && std::isfinite(*number)) {
        return number;
    }
    return std::nullopt;
}

std::optional<std::string> ZentoAIClient::extractNonStreamingContent(const nlohmann::json& object) {
    const nlohmann::json* choices = member(object, "choices");
    if (isArrayOfObjects(choices) && !choices->empty()) {
        if (const nlohmann::json* message = member(choices->front(), "message"); message && message->is_object()) {
            const nlohmann::json* content = member(*message, "content");
            if (content && content->is_string()) {
                return platform::trimmed(content->get_ref<const std::string&>());
            }
            if (isArrayOfObjects(content)) {
                std::string joined;
                bool anyText = false;
                bool first = true;
                for (const auto& part : *content) {
                    if (const std::string* text = textMember(&part, "text")) {
                        if (!first) {
                            joined += '\n';
                        }
                        joined += *text;
                        anyText = anyText || !text->empty();
                        first = false;
                    }
                }
                // Parts whose texts are all empty hold no content.
                if (anyText) {
                    return platform::trimmed(joined);
                }
            }
        }
    }
    if (const nlohmann::json* message = member(object, "message")) {
        if (const std::string* content = textMember(message, "content")) {
            return platform::trimmed(*content);
        }
    }
    if (const std::string* response = textMember(&object, "response")) {
        return platform::trimmed(*response);
    }
    return std::nullopt;
}

asio::awaitable<void> ZentoAIClient::notifyBillingUpdate(LiveBalance balance) const {
    if (onBillingUpdate_) {
        co_await onBillingUpdate_(balance.availableUSD, balance.creditsAvailable);
        co_return;
    }
    // The shared store lives on the main executor; the caller waits for it.
    co_await asio::co_spawn(platform::MainExecutor::shared().executor(), applyToSharedStore(balance),
                            asio::use_awaitable);
}

} // namespace zentokit

namespace zentokit {

namespace {

// Where the producers of streams run: away from the main executor and from
// the callers' own executors.
platform::ServerRuntime& producerRuntime() {
    static auto* runtime = new platform::ServerRuntime("ai.stream", 2);
    return *runtime;
}

// The payload of a server-sent event line (already trimmed): what follows
// "data:", or a bare JSON object; nothing for comments, event names, ids,
// retry times and any other line.
std::optional<std::string> eventPayload(std::string_view line) {
    if (line.starts_with(':') || line.starts_with("event:") || line.starts_with("id:") || line.starts_with("retry:")) {
        return std::nullopt;
    }
    if (line.starts_with("data:")) {
        return platform::trimmed(line.substr(5));
    }
    if (line.starts_with('{')) {
        return std::string(line);
    }
    return std::nullopt;
}

} // namespace

ZentoAIChatStream ZentoAIClient::completeStreaming(std::string systemPrompt, std::string userPrompt,
                                                   ZentoAIConfig config, std::optional<std::string> apiKey) const {
    ZentoAIChatStream stream;
    auto channel = stream.channel();
    auto strand = producerRuntime().makeStrand();
    auto signal = std::make_shared<asio::cancellation_signal>();
    // Set once the producer is over, so a late cancellation finds nothing to cancel.
    auto over = std::make_shared<bool>(false);
    channel->setTerminationHandler([strand, signal, over] {
        asio::post(strand, [signal, over] {
            if (!*over) {
                signal->emit(asio::cancellation_type::terminal);
            }
        });
    });
    auto done = [signal, over](std::exception_ptr) { *over = true; };
    asio::co_spawn(strand,
                   produce(*this, channel, std::move(systemPrompt), std::move(userPrompt), std::move(config),
                           std::move(apiKey)),
                   asio::bind_cancellation_slot(signal->slot(), std::move(done)));
    return stream;
}

asio::awaitable<void> ZentoAIClient::produce(ZentoAIClient client, std::shared_ptr<ZentoAIChatStream::Channel> channel,
                                             std::string systemPrompt, std::string userPrompt, ZentoAIConfig config,
                                             std::optional<std::string> apiKey) {
    try {
        co_await client.streamInto(*channel, systemPrompt, userPrompt, config, apiKey);
        channel->finish();
    } catch (...) {
        // After a cancellation the stream has already ended without an error,
        // and this does nothing.
        channel->finish(std::current_exception());
    }
}

asio::awaitable<void> ZentoAIClient::streamInto(ZentoAIChatStream::Channel& channel, const std::string& systemPrompt,
                                                const std::string& userPrompt, const ZentoAIConfig& config,
                                                const std::optional<std::string>& apiKey) const {
    using namespace asio::experimental::awaitable_operators;
    using Clock = std::chrono::steady_clock;
    platform::HTTPRequest request = co_await buildRequest(systemPrompt, userPrompt, config, apiKey, true);
    const auto scheme = platform::parseURLComponents(request.url)->scheme;
    if (scheme != "http" && scheme != "https") {
        throw ZentoAIClientError::emptyResponse();
    }
    // The transfer's idle limit counts any byte, and a server that sends only
    // keep-alive comments would hold the stream open for ever: the same limit
    // also runs on the server's data, from the head or the last data line on.
    // Any data line counts, not only one with a piece: a reasoning model sends
    // its thoughts as events without content for minutes before it answers.
    const std::chrono::milliseconds contentLimit = request.idleTimeout;
    platform::HTTPStream response = co_await session_->stream(std::move(request));

    if (response.status() < 200 || response.status() > 299) {
        std::string errorBody;
        while (errorBody.size() < maxStreamErrorBodyBytes) {
            const std::optional<platform::Bytes> chunk = co_await response.next();
            if (!chunk) {
                break;
            }
            const std::size_t take = std::min(chunk->size(), maxStreamErrorBodyBytes - errorBody.size());
            errorBody.append(reinterpret_cast<const char*>(chunk->data()), take);
        }
        // The rest of the body is not read: the transfer ends with `response`.
        throw parseHTTPError(response.status(), errorBody);
    }

    const bool gateway = config.provider == ZentoAIProvider::kelvaneCredits;
    const bool ollama = config.provider == ZentoAIProvider::ollamaLocal;
    LiveBalance balance = gateway ? extractBillingBalance(&response.headers(), nullptr) : LiveBalance{};
    auto lastData = Clock::now();

    // The pieces of the chunk at hand, handed over together.
    std::vector<std::string> batch;
    std::size_t batchBytes = 0;
    auto flush = [&] {
        channel.yield(std::exchange(batch, {}));
        batchBytes = 0;
    };
    // What the last error event said, for the stream that then stops short.
    std::optional<std::string> lastError;
    // Handles one line; false once the reply is complete.
    auto handleLine = [&](const std::string& raw) -> bool {
        const std::string line = platform::trimmed(raw);
        if (line.empty()) {
            return true;
        }
        std::string payload;
        if (ollama) {
            payload = line;
        } else {
            std::optional<std::string> data = eventPayload(line);
            if (!data) {
                return true;
            }
            if (*data == "[DONE]") {
                return false;
            }
            payload = std::move(*data);
        }
        if (!payload.empty()) {
            lastData = Clock::now();
        }
        const nlohmann::json object = nlohmann::json::parse(payload, nullptr, false);
        if (!object.is_object()) {
            return true;
        }
        if (gateway) {
            const LiveBalance reported = extractBillingBalance(nullptr, &object);
            if (reported.availableUSD) {
                balance.availableUSD = reported.availableUSD;
            }
            if (reported.creditsAvailable) {
                balance.creditsAvailable = reported.creditsAvailable;
            }
        }
        const std::optional<std::string> piece = ollama ? ollamaPiece(object) : eventPiece(object);
        if (piece && !piece->empty()) {
            batchBytes += piece->size();
            batch.push_back(*piece);
        } else if (carriesError(object)) {
            // An event that carries an error yields nothing and the stream
            // goes on; its words explain the end should the reply stop short.
            std::string said = parseHTTPError(200, payload).message();
            lastError = said.empty() ? std::nullopt : std::optional(std::move(said));
        }
        if (ollama) {
            const nlohmann::json* done = member(object, "done");
            if (done && done->is_boolean() && done->get<bool>()) {
                return false;
            }
        }
        return true;
    };

    // Time spent waiting for the consumer is not the server's silence.
    auto waitForConsumer = [&]() -> asio::awaitable<void> {
        const auto pausedAt = Clock::now();
        co_await channel.waitForRoom();
        lastData += Clock::now() - pausedAt;
    };
    asio::steady_timer contentTimer(co_await asio::this_coro::executor);

    ZentoAIStreamLineReader reader;
    bool complete = false;
    bool bodyEnded = false;
    while (!complete && !bodyEnded) {
        // Nothing more is read while the consumer lags behind: the transfer
        // pauses once its own buffer is full, and the peer waits.
        co_await waitForConsumer();
        if (channel.isCancelled()) {
            co_return;
        }
        const auto silence = Clock::now() - lastData;
        if (silence >= contentLimit) {
            throw platform::HTTPClientError(platform::HTTPClientError::Kind::timedOut,
                                            "No content for " + std::to_string(contentLimit.count()) + " ms");
        }
        contentTimer.expires_after(contentLimit - silence);
        auto read = response.next();
        auto timeUp = contentTimer.async_wait(asio::use_awaitable);
        const auto next = co_await (std::move(read) || std::move(timeUp));
        if (next.index() == 1) {
            throw platform::HTTPClientError(platform::HTTPClientError::Kind::timedOut,
                                            "No content for " + std::to_string(contentLimit.count()) + " ms");
        }
        const std::optional<platform::Bytes>& chunk = std::get<0>(next);
        if (chunk) {
            reader.append(std::string_view(reinterpret_cast<const char*>(chunk->data()), chunk->size()));
        } else {
            bodyEnded = true;
        }
        while (!complete) {
            std::optional<std::string> line = chunk ? reader.nextLine() : reader.finish();
            if (!line) {
                break;
            }
            if (channel.isCancelled()) {
                co_return;
            }
            complete = !handleLine(*line);
            if (batch.size() >= ZentoAIChatStream::Channel::maxQueuedPieces ||
                batchBytes >= ZentoAIChatStream::Channel::maxQueuedBytes) {
                flush();
                co_await waitForConsumer();
                if (channel.isCancelled()) {
                    co_return;
                }
            }
        }
        flush();
    }
    if (channel.isCancelled()) {
        co_return;
    }
    // A reply without its end mark was cut (a dropped upstream, a proxy's
    // time-out): what came is not the whole answer.
    if (!complete) {
        throw ZentoAIClientError::incompleteResponse(std::move(lastError));
    }
    if (gateway && !balance.isEmpty()) {
        co_await notifyBillingUpdate(balance);
    }
}

} // namespace zentokit
