#pragma once

#include "Platform/Bytes.hpp"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {

struct HTTPHeader {
    std::string name;
    std::string value;

    bool operator==(const HTTPHeader&) const = default;
};

// Header lines in the order they are sent or were received.
using HTTPHeaders = std::vector<HTTPHeader>;

// The value of the first header of that name (names compare ignoring ASCII case).
std::optional<std::string> headerValue(const HTTPHeaders& headers, std::string_view name);

struct HTTPRequest {
    static constexpr std::size_t defaultMaxBodyBytes = 4 * 1024 * 1024;

    std::string method = "GET";
    // An absolute http or https URL; any other scheme is refused before a transfer.
    std::string url;
    // Sent in this order after the request line and Host. A header the caller
    // sets replaces the one libcurl would add (Content-Type, Accept); none may
    // hold CR or LF.
    HTTPHeaders headers;
    // Names of headers libcurl would add on its own ("Accept: */*", a form
    // Content-Type on a POST without a body) that are not to be sent at all.
    std::vector<std::string> omittedHeaders;
    // Sent whole with a Content-Length; GET and HEAD send none.
    Bytes body;
    // The transfer fails when no byte moves either way for this long once the
    // connection stands (an idle limit, not a limit on the whole exchange).
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
    // Limit on name resolution, the TCP connect and the TLS handshake.
    std::chrono::milliseconds connectTimeout = std::chrono::seconds(30);
    // A reply body longer than this fails the transfer (`bodyTooLarge`).
    std::size_t maxBodyBytes = defaultMaxBodyBytes;
};

// The final reply (after redirects): any status, 1xx to 5xx, is a reply.
struct HTTPResponse {
    int status = 0;
    HTTPHeaders headers;
    Bytes body;
    // The URL that answered, after redirects.
    std::string url;

    std::optional<std::string> header(std::string_view name) const { return headerValue(headers, name); }
    std::string bodyText() const { return stringFromBytes(body); }
};

// A transfer that produced no HTTP reply. HTTP statuses are never errors here.
class HTTPClientError : public std::runtime_error {
public:
    enum class Kind {
        invalidURL,        // the URL does not parse
        unsupportedScheme, // not http or https: nothing was sent
        invalidRequest,    // a header name or value holding CR, LF or NUL
        transport,         // resolve, connect, TLS, protocol or redirect failure (curl's text)
        timedOut,          // the connect limit or the idle limit passed
        bodyTooLarge,      // the reply body passed `maxBodyBytes`
        cancelled,         // the awaiting coroutine was cancelled, or the client went away
    };

    HTTPClientError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// The kit's one HTTP client, on libcurl's multi interface driven by a thread
// of its own: callers never block, any number of transfers run at once.
//
// - http and https only, also for redirects (followed up to 10 times); a
//   header named Authorization or Cookie set by the caller is never sent to
//   another origin (scheme, host and port) than the first.
// - TLS is verified against the system's certificate store.
// - Transport failures throw HTTPClientError with libcurl's text; every HTTP
//   reply, whatever its status, is returned.
// - Cancelling the awaiting coroutine (its cancellation slot, as
//   `asio::experimental::awaitable_operators` or a `cancellation_signal` do)
//   aborts the transfer and throws HTTPClientError `cancelled`.
// The awaiting coroutine resumes on its own executor.
//
// A streaming form (status and headers first, then the body in chunks) is to
// sit beside `send` on the same transfer thread, as `stream(HTTPRequest)`.
class HTTPClient {
public:
    HTTPClient();
    // Aborts every transfer still running (their callers get `cancelled`) and
    // joins the transfer thread.
    ~HTTPClient();
    HTTPClient(const HTTPClient&) = delete;
    HTTPClient& operator=(const HTTPClient&) = delete;

    // The process-wide client the kit's services share; it lives until exit.
    static HTTPClient& shared();

    asio::awaitable<HTTPResponse> send(HTTPRequest request);

    // Outcome of one transfer as handed to a completion.
    struct Outcome {
        std::exception_ptr error;
        HTTPResponse response;
    };

    // Receives the outcome once, on the transfer thread; abstract so that any
    // completion handler can stand behind it.
    class Completion {
    public:
        virtual ~Completion() = default;
        virtual void complete(Outcome outcome) = 0;
    };

    // Shared between a transfer and the cancellation slot of its caller.
    struct CancelToken;

    // Starts a transfer (validated first; a bad request completes at once).
    void start(HTTPRequest request, std::unique_ptr<Completion> completion,
               std::shared_ptr<CancelToken> cancel);
    void cancel(const std::shared_ptr<CancelToken>& token);

    // Fails with HTTPClientError when the request may not be sent.
    static void validate(const HTTPRequest& request);

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
};

namespace detail {

template <typename Handler> class HTTPCompletion final : public HTTPClient::Completion {
public:
    explicit HTTPCompletion(Handler handler) : handler_(std::move(handler)) {}

    void complete(HTTPClient::Outcome outcome) override {
        auto executor = asio::get_associated_executor(handler_);
        // The slot is cleared on the caller's executor, where it is emitted.
        asio::post(executor, [handler = std::move(handler_), outcome = std::move(outcome)]() mutable {
            auto slot = asio::get_associated_cancellation_slot(handler);
            if (slot.is_connected()) {
                slot.clear();
            }
            std::move(handler)(outcome.error, std::move(outcome.response));
        });
    }

private:
    Handler handler_;
};

void connectCancellation(HTTPClient& client, const std::shared_ptr<HTTPClient::CancelToken>& token,
                         auto& slot) {
    if (slot.is_connected()) {
        slot.assign([&client, weak = std::weak_ptr<HTTPClient::CancelToken>(token)](asio::cancellation_type) {
            if (auto strong = weak.lock()) {
                client.cancel(strong);
            }
        });
    }
}

std::shared_ptr<HTTPClient::CancelToken> makeCancelToken();

} // namespace detail

inline asio::awaitable<HTTPResponse> HTTPClient::send(HTTPRequest request) {
    validate(request);
    auto initiate = [this](auto handler, HTTPRequest request) {
        auto token = detail::makeCancelToken();
        auto slot = asio::get_associated_cancellation_slot(handler);
        detail::connectCancellation(*this, token, slot);
        start(std::move(request), std::make_unique<detail::HTTPCompletion<decltype(handler)>>(std::move(handler)),
              std::move(token));
    };
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable),
                                            void(std::exception_ptr, HTTPResponse)>(
        initiate, asio::use_awaitable, std::move(request));
}

} // namespace platform
