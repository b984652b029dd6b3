#pragma once

#include "Platform/Bytes.hpp"
#include "Platform/PostFromThread.hpp"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/cancellation_type.hpp>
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

namespace detail {

// Receives the outcome of an operation once, on the transfer thread; abstract
// so that any completion handler can stand behind it.
template <typename T> class Completion {
public:
    virtual ~Completion() = default;
    virtual void complete(std::exception_ptr error, T value) = 0;
};

template <typename T, typename Handler> class HandlerCompletion final : public Completion<T> {
public:
    explicit HandlerCompletion(Handler handler) : handler_(std::move(handler)) {}

    void complete(std::exception_ptr error, T value) override {
        // The handler runs, and its cancellation slot is cleared, on the
        // caller's own executor.
        auto executor = asio::get_associated_executor(handler_);
        postFromThread(std::move(executor), [handler = std::move(handler_), error, value = std::move(value)]() mutable {
            auto slot = asio::get_associated_cancellation_slot(handler);
            if (slot.is_connected()) {
                slot.clear();
            }
            std::move(handler)(error, std::move(value));
        });
    }

private:
    Handler handler_;
};

// Suspends the calling coroutine until the completion that `start` receives
// is completed; cancelling the coroutine calls `onCancel` (from the thread
// that cancels), which must make the completion happen soon.
template <typename T, typename Start, typename Cancel>
asio::awaitable<T> awaitCompletion(Start start, Cancel onCancel) {
    auto initiate = [](auto handler, Start begin, Cancel cancel) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) {
            slot.assign([cancel](asio::cancellation_type) mutable { cancel(); });
        }
        begin(std::make_unique<HandlerCompletion<T, decltype(handler)>>(std::move(handler)));
    };
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, T)>(
        initiate, asio::use_awaitable, std::move(start), std::move(onCancel));
}

} // namespace detail

class HTTPClient;
struct HTTPStreamState;

// A reply read as it arrives (server-sent events, newline-delimited JSON,
// long downloads): the status and headers first, then the body in pieces.
// Letting the object go aborts a transfer that still runs. The transfer
// pauses while more than a megabyte waits unread, and the idle limit does not
// count that time.
class HTTPStream {
public:
    HTTPStream(HTTPStream&& other) noexcept;
    HTTPStream& operator=(HTTPStream&& other) noexcept;
    ~HTTPStream();

    int status() const;
    const HTTPHeaders& headers() const;
    std::optional<std::string> header(std::string_view name) const { return headerValue(headers(), name); }
    // The URL that answered, after redirects.
    const std::string& url() const;

    // The next bytes of the body, nothing once it ended. Throws HTTPClientError
    // as `send` does (idle limit, body bound, transport failure, cancellation).
    asio::awaitable<std::optional<Bytes>> next();
    // The rest of the body, within the request's bound.
    asio::awaitable<Bytes> readAll();

private:
    friend class HTTPClient;
    HTTPStream(std::shared_ptr<HTTPStreamState> state, HTTPClient* client)
        : state_(std::move(state)), client_(client) {}

    std::shared_ptr<HTTPStreamState> state_;
    HTTPClient* client_ = nullptr;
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
class HTTPClient {
public:
    HTTPClient();
    // Aborts every transfer still running (their callers get `cancelled`) and
    // joins the transfer thread. Streams must not outlive their client.
    ~HTTPClient();
    HTTPClient(const HTTPClient&) = delete;
    HTTPClient& operator=(const HTTPClient&) = delete;

    // The process-wide client the kit's services share; it lives until exit.
    static HTTPClient& shared();

    // The whole reply, its body bounded by the request's `maxBodyBytes`.
    asio::awaitable<HTTPResponse> send(HTTPRequest request);
    // The reply's head once it is in (the final one, after redirects); the
    // body is then read from the stream.
    asio::awaitable<HTTPStream> stream(HTTPRequest request);

    // Fails with HTTPClientError when the request may not be sent.
    static void validate(const HTTPRequest& request);

    // Shared between a transfer and whoever may cancel it.
    struct CancelToken;

private:
    friend class HTTPStream;
    struct Engine;

    void start(HTTPRequest request, std::unique_ptr<detail::Completion<HTTPResponse>> completion,
               std::shared_ptr<CancelToken> cancel);
    void startStream(HTTPRequest request, std::shared_ptr<HTTPStreamState> state);
    void cancel(const std::shared_ptr<CancelToken>& token);
    void wake();

    std::unique_ptr<Engine> engine_;
};

} // namespace platform
