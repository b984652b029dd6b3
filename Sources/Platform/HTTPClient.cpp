#include "Platform/HTTPClient.hpp"

#include "Platform/CurlURL.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr long maxRedirects = 10;
// How often the transfer thread looks at idle limits while nothing happens.
constexpr int idleCheckMilliseconds = 100;

void initializeCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool holdsLineBreakOrNul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

} // namespace

std::optional<std::string> headerValue(const HTTPHeaders& headers, std::string_view name) {
    for (const auto& header : headers) {
        if (equalsIgnoringASCIICase(header.name, name)) {
            return header.value;
        }
    }
    return std::nullopt;
}

struct HTTPClient::CancelToken {
    std::atomic<bool> cancelled{false};
};

// What a streamed transfer and its reader share; behind the mutex.
struct HTTPStreamState {
    static constexpr std::size_t pauseAboveBytes = 1024 * 1024;

    std::mutex mutex;
    bool headReady = false;
    int status = 0;
    HTTPHeaders headers;
    std::string url;
    std::deque<Bytes> chunks;
    std::size_t buffered = 0;
    bool finished = false;
    std::exception_ptr error;
    std::unique_ptr<detail::Completion<bool>> headWaiter;
    std::unique_ptr<detail::Completion<std::optional<Bytes>>> chunkWaiter;
    // Set by the reader once it drained a paused transfer's backlog.
    std::atomic<bool> resumeRequested{false};
    std::shared_ptr<HTTPClient::CancelToken> cancel = std::make_shared<HTTPClient::CancelToken>();
};

void HTTPClient::validate(const HTTPRequest& request) {
    const CurlURL url = makeCurlURL();
    const CURLUcode parsed = curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), CURLU_NON_SUPPORT_SCHEME);
    std::string scheme;
    if (parsed == CURLUE_OK) scheme = asciiLowercased(curlURLPart(url.get(), CURLUPART_SCHEME).value_or(""));
    if (parsed != CURLUE_OK) {
        throw HTTPClientError(HTTPClientError::Kind::invalidURL,
                              std::string("Invalid URL: ") + curl_url_strerror(parsed));
    }
    if (scheme != "http" && scheme != "https") {
        throw HTTPClientError(HTTPClientError::Kind::unsupportedScheme,
                              "Unsupported URL scheme \"" + scheme + "\": only http and https are allowed");
    }
    if (request.method.empty() || holdsLineBreakOrNul(request.method) ||
        request.method.find(' ') != std::string::npos) {
        throw HTTPClientError(HTTPClientError::Kind::invalidRequest, "Invalid HTTP method");
    }
    for (const auto& header : request.headers) {
        if (header.name.empty() || holdsLineBreakOrNul(header.name) || holdsLineBreakOrNul(header.value) ||
            header.name.find(':') != std::string::npos) {
            throw HTTPClientError(HTTPClientError::Kind::invalidRequest,
                                  "Invalid HTTP header \"" + header.name + "\"");
        }
    }
    for (const auto& name : request.omittedHeaders) {
        if (name.empty() || holdsLineBreakOrNul(name) || name.find(':') != std::string::npos ||
            name.find(';') != std::string::npos) {
            throw HTTPClientError(HTTPClientError::Kind::invalidRequest, "Invalid HTTP header \"" + name + "\"");
        }
    }
}

// One transfer: its easy handle, its request data (which libcurl reads in
// place) and what it has received so far. Touched only by the transfer thread.
struct Transfer {
    HTTPRequest request;
    // Exactly one of the two: a whole reply, or a stream.
    std::unique_ptr<detail::Completion<HTTPResponse>> completion;
    std::shared_ptr<HTTPStreamState> stream;
    std::shared_ptr<HTTPClient::CancelToken> cancel;

    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    char errorText[CURL_ERROR_SIZE] = {};

    HTTPResponse response;
    std::size_t received = 0;
    bool connected = false;
    bool bodyTooLarge = false;
    bool paused = false;
    Clock::time_point lastActivity = Clock::now();
    curl_off_t lastUploaded = 0;
    curl_off_t lastDownloaded = 0;

    ~Transfer() {
        if (easy) {
            curl_easy_cleanup(easy);
        }
        curl_slist_free_all(headerList);
    }

    void finish(std::exception_ptr error) {
        if (stream) {
            finishStream(std::move(error));
            return;
        }
        if (!completion) {
            return;
        }
        auto waiting = std::move(completion);
        waiting->complete(error, error ? HTTPResponse{} : std::move(response));
    }

    void fail(HTTPClientError::Kind kind, const std::string& message) {
        finish(std::make_exception_ptr(HTTPClientError(kind, message)));
    }

    // The reply's final head is in: the stream's reader may start.
    void deliverHead() {
        std::unique_ptr<detail::Completion<bool>> waiter;
        {
            std::lock_guard lock(stream->mutex);
            if (stream->headReady) {
                return;
            }
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            char* effective = nullptr;
            curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
            stream->headReady = true;
            stream->status = static_cast<int>(status);
            stream->headers = response.headers;
            stream->url = effective ? effective : request.url;
            waiter = std::move(stream->headWaiter);
        }
        if (waiter) {
            waiter->complete(nullptr, true);
        }
    }

    void finishStream(std::exception_ptr error) {
        if (!error && easy) {
            deliverHead();
        }
        std::unique_ptr<detail::Completion<bool>> headWaiter;
        std::unique_ptr<detail::Completion<std::optional<Bytes>>> chunkWaiter;
        {
            std::lock_guard lock(stream->mutex);
            if (stream->finished) {
                return;
            }
            stream->finished = true;
            stream->error = error;
            headWaiter = std::move(stream->headWaiter);
            if (stream->chunks.empty()) {
                chunkWaiter = std::move(stream->chunkWaiter);
            }
        }
        if (headWaiter) {
            headWaiter->complete(error, false);
        }
        if (chunkWaiter) {
            chunkWaiter->complete(error, std::nullopt);
        }
    }

    // Hands body bytes to the stream's reader; false to pause the transfer.
    bool deliverChunk(const char* data, std::size_t length) {
        deliverHead();
        std::unique_ptr<detail::Completion<std::optional<Bytes>>> waiter;
        {
            std::lock_guard lock(stream->mutex);
            if (stream->chunkWaiter) {
                waiter = std::move(stream->chunkWaiter);
            } else if (stream->buffered >= HTTPStreamState::pauseAboveBytes) {
                return false;
            } else {
                stream->chunks.emplace_back(data, data + length);
                stream->buffered += length;
            }
        }
        if (waiter) {
            waiter->complete(nullptr, Bytes(data, data + length));
        }
        return true;
    }

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) {
        auto* self = static_cast<Transfer*>(context);
        const std::size_t length = size * count;
        self->lastActivity = Clock::now();
        if (self->received + length > self->request.maxBodyBytes) {
            self->bodyTooLarge = true;
            return 0; // libcurl ends the transfer with a write error
        }
        if (self->stream) {
            if (!self->deliverChunk(data, length)) {
                // libcurl keeps these bytes and offers them again after the resume.
                self->paused = true;
                return CURL_WRITEFUNC_PAUSE;
            }
        } else {
            self->response.body.insert(self->response.body.end(), data, data + length);
        }
        self->received += length;
        return length;
    }

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* context) {
        auto* self = static_cast<Transfer*>(context);
        const std::size_t length = size * count;
        self->lastActivity = Clock::now();
        std::string_view line(data, length);
        if (line == "\r\n" || line == "\n") {
            if (self->stream && self->isFinalHead()) {
                self->deliverHead();
            }
            return length;
        }
        if (line.starts_with("HTTP/")) {
            // A new reply begins (after a redirect or an interim 1xx): only the
            // last one's headers are kept.
            self->response.headers.clear();
            return length;
        }
        const auto colon = line.find(':');
        if (colon != std::string_view::npos && colon > 0) {
            self->response.headers.push_back(
                {std::string(trimmedOf(line.substr(0, colon), kBlanksAndLineBreaks)),
                 std::string(trimmedOf(line.substr(colon + 1), kBlanksAndLineBreaks))});
        }
        return length;
    }

    static int onProgress(void* context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
        auto* self = static_cast<Transfer*>(context);
        if (downloaded != self->lastDownloaded || uploaded != self->lastUploaded) {
            self->lastDownloaded = downloaded;
            self->lastUploaded = uploaded;
            self->lastActivity = Clock::now();
        }
        return 0;
    }

    static int onConnected(void* context, char*, char*, int, int) {
        auto* self = static_cast<Transfer*>(context);
        self->connected = true;
        self->lastActivity = Clock::now();
        return CURL_PREREQFUNC_OK;
    }

    // Whether the head just ended is the last one: not an interim 1xx, not a
    // redirect that libcurl goes on to follow.
    bool isFinalHead() const {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 100 && status < 200) {
            return false;
        }
        const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        return !(redirect && headerValue(response.headers, "Location"));
    }

    bool idleTooLong(Clock::time_point now) const {
        return connected && !paused && now - lastActivity >= request.idleTimeout;
    }

    // Builds the easy handle; false (with the completion done) when libcurl refuses.
    bool prepare() {
        easy = curl_easy_init();
        if (!easy) {
            fail(HTTPClientError::Kind::transport, "Could not create an HTTP transfer");
            return false;
        }
        for (const auto& header : request.headers) {
            headerList = curl_slist_append(headerList,
                                           (header.name + (header.value.empty() ? ";" : ": " + header.value)).c_str());
        }
        // "Name:" with nothing after the colon keeps libcurl from sending its own.
        for (const auto& name : request.omittedHeaders) {
            headerList = curl_slist_append(headerList, (name + ":").c_str());
        }
        // libcurl would wait for "100 Continue" before sending a large body.
        headerList = curl_slist_append(headerList, "Expect:");

        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, maxRedirects);
        // Authorization and Cookie headers stay with the first origin.
        curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count()));
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Transfer::onConnected);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, this);

        const std::string& method = request.method;
        if (method == "GET") {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else {
            if (method != "POST") {
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
            }
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(request.body.data()));
        }
        return true;
    }

    void complete(CURLcode result) {
        if (result == CURLE_OK && stream) {
            finish(nullptr);
            return;
        }
        if (result == CURLE_OK) {
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            char* effective = nullptr;
            curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
            response.status = static_cast<int>(status);
            response.url = effective ? effective : request.url;
            finish(nullptr);
            return;
        }
        if (bodyTooLarge) {
            fail(HTTPClientError::Kind::bodyTooLarge,
                 "The reply body is larger than " + std::to_string(request.maxBodyBytes) + " bytes");
            return;
        }
        const std::string text = errorText[0] ? std::string(errorText) : curl_easy_strerror(result);
        fail(result == CURLE_OPERATION_TIMEDOUT ? HTTPClientError::Kind::timedOut : HTTPClientError::Kind::transport,
             text);
    }
};

struct HTTPClient::Engine {
    std::mutex mutex;
    std::vector<std::unique_ptr<Transfer>> arriving;
    bool stopping = false;

    CURLM* multi = nullptr;
    // Owned by the transfer thread once added.
    std::map<CURL*, std::unique_ptr<Transfer>> running;
    std::thread thread;

    Engine() {
        initializeCurlOnce();
        multi = curl_multi_init();
        thread = std::thread([this] { run(); });
    }

    ~Engine() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        curl_multi_wakeup(multi);
        thread.join();
        curl_multi_cleanup(multi);
    }

    void submit(std::unique_ptr<Transfer> transfer) {
        {
            std::lock_guard lock(mutex);
            if (!stopping) {
                arriving.push_back(std::move(transfer));
            }
        }
        if (transfer) {
            transfer->fail(HTTPClientError::Kind::cancelled, "The HTTP client was shut down");
            return;
        }
        curl_multi_wakeup(multi);
    }

    void wake() { curl_multi_wakeup(multi); }

    void remove(std::map<CURL*, std::unique_ptr<Transfer>>::iterator it) {
        curl_multi_remove_handle(multi, it->first);
        running.erase(it);
    }

    void run() {
        for (;;) {
            std::vector<std::unique_ptr<Transfer>> added;
            bool stop = false;
            {
                std::lock_guard lock(mutex);
                added.swap(arriving);
                stop = stopping;
            }
            for (auto& transfer : added) {
                if (transfer->prepare()) {
                    CURL* easy = transfer->easy;
                    curl_multi_add_handle(multi, easy);
                    running.emplace(easy, std::move(transfer));
                }
            }
            if (stop) {
                for (auto it = running.begin(); it != running.end();) {
                    auto transfer = std::move(it->second);
                    curl_multi_remove_handle(multi, it->first);
                    it = running.erase(it);
                    transfer->fail(HTTPClientError::Kind::cancelled, "The HTTP client was shut down");
                }
                return;
            }

            int stillRunning = 0;
            curl_multi_perform(multi, &stillRunning);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg != CURLMSG_DONE) {
                    continue;
                }
                auto it = running.find(message->easy_handle);
                if (it == running.end()) {
                    continue;
                }
                const CURLcode result = message->data.result;
                auto transfer = std::move(it->second);
                remove(it);
                transfer->complete(result);
            }

            for (auto& [easy, transfer] : running) {
                if (transfer->paused && transfer->stream->resumeRequested.exchange(false)) {
                    transfer->paused = false;
                    transfer->lastActivity = Clock::now();
                    curl_easy_pause(easy, CURLPAUSE_CONT);
                }
            }

            const auto now = Clock::now();
            for (auto it = running.begin(); it != running.end();) {
                Transfer& transfer = *it->second;
                const bool cancelled = transfer.cancel && transfer.cancel->cancelled.load();
                const bool idle = transfer.idleTooLong(now);
                if (!cancelled && !idle) {
                    ++it;
                    continue;
                }
                auto owned = std::move(it->second);
                curl_multi_remove_handle(multi, it->first);
                it = running.erase(it);
                if (cancelled) {
                    owned->fail(HTTPClientError::Kind::cancelled, "The HTTP transfer was cancelled");
                } else {
                    owned->fail(HTTPClientError::Kind::timedOut,
                                "No data for " + std::to_string(owned->request.idleTimeout.count()) + " ms");
                }
            }

            long wait = -1;
            curl_multi_timeout(multi, &wait);
            int timeout = running.empty() ? 60000 : idleCheckMilliseconds;
            if (wait >= 0) {
                timeout = std::min(timeout, static_cast<int>(wait));
            }
            curl_multi_poll(multi, nullptr, 0, timeout, nullptr);
        }
    }
};

HTTPClient::HTTPClient() : engine_(std::make_unique<Engine>()) {}

HTTPClient::~HTTPClient() = default;

HTTPClient& HTTPClient::shared() {
    // Never destroyed: services may still await it while the process exits.
    static HTTPClient* client = new HTTPClient();
    return *client;
}

asio::awaitable<HTTPResponse> HTTPClient::send(HTTPRequest request) {
    validate(request);
    auto token = std::make_shared<CancelToken>();
    // The lambdas are named: GCC 12 destroys a temporary inside co_await twice.
    auto begin = [this, token, request = std::move(request)](
                     std::unique_ptr<detail::Completion<HTTPResponse>> completion) mutable {
        start(std::move(request), std::move(completion), token);
    };
    auto abort = [this, weak = std::weak_ptr<CancelToken>(token)] {
        if (auto live = weak.lock()) {
            cancel(live);
        }
    };
    co_return co_await detail::awaitCompletion<HTTPResponse>(std::move(begin), std::move(abort));
}

asio::awaitable<HTTPStream> HTTPClient::stream(HTTPRequest request) {
    validate(request);
    auto state = std::make_shared<HTTPStreamState>();
    HTTPStream stream(state, this);
    auto begin = [this, state, request = std::move(request)](
                     std::unique_ptr<detail::Completion<bool>> completion) mutable {
        {
            std::lock_guard lock(state->mutex);
            state->headWaiter = std::move(completion);
        }
        startStream(std::move(request), state);
    };
    auto abort = [this, weak = std::weak_ptr<HTTPStreamState>(state)] {
        if (auto live = weak.lock()) {
            cancel(live->cancel);
        }
    };
    co_await detail::awaitCompletion<bool>(std::move(begin), std::move(abort));
    co_return stream;
}

void HTTPClient::start(HTTPRequest request, std::unique_ptr<detail::Completion<HTTPResponse>> completion,
                       std::shared_ptr<CancelToken> cancel) {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->completion = std::move(completion);
    transfer->cancel = std::move(cancel);
    engine_->submit(std::move(transfer));
}

void HTTPClient::startStream(HTTPRequest request, std::shared_ptr<HTTPStreamState> state) {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->cancel = state->cancel;
    transfer->stream = std::move(state);
    engine_->submit(std::move(transfer));
}

void HTTPClient::cancel(const std::shared_ptr<CancelToken>& token) {
    token->cancelled = true;
    engine_->wake();
}

void HTTPClient::wake() { engine_->wake(); }

HTTPStream::HTTPStream(HTTPStream&& other) noexcept
    : state_(std::move(other.state_)), client_(other.client_) {}

HTTPStream& HTTPStream::operator=(HTTPStream&& other) noexcept {
    if (this != &other) {
        if (state_ && client_) {
            client_->cancel(state_->cancel);
        }
        state_ = std::move(other.state_);
        client_ = other.client_;
    }
    return *this;
}

HTTPStream::~HTTPStream() {
    if (!state_ || !client_) {
        return;
    }
    bool finished = false;
    {
        std::lock_guard lock(state_->mutex);
        finished = state_->finished;
    }
    if (!finished) {
        client_->cancel(state_->cancel);
    }
}

int HTTPStream::status() const { return state_->status; }

const HTTPHeaders& HTTPStream::headers() const { return state_->headers; }

const std::string& HTTPStream::url() const { return state_->url; }

asio::awaitable<std::optional<Bytes>> HTTPStream::next() {
    auto state = state_;
    HTTPClient* client = client_;
    auto take = [state, client](std::unique_ptr<detail::Completion<std::optional<Bytes>>> completion) {
            std::optional<Bytes> chunk;
            std::exception_ptr error;
            bool ready = false;
            {
                std::lock_guard lock(state->mutex);
                if (!state->chunks.empty()) {
                    chunk = std::move(state->chunks.front());
                    state->chunks.pop_front();
                    state->buffered -= chunk->size();
                    ready = true;
                } else if (state->finished) {
                    error = state->error;
                    ready = true;
                } else {
                    state->chunkWaiter = std::move(completion);
                }
            }
            // A paused transfer goes on once its reader asks for more.
            state->resumeRequested = true;
            client->wake();
            if (ready) {
                completion->complete(error, std::move(chunk));
            }
        };
    auto abort = [state, client] { client->cancel(state->cancel); };
    co_return co_await detail::awaitCompletion<std::optional<Bytes>>(std::move(take), std::move(abort));
}

asio::awaitable<Bytes> HTTPStream::readAll() {
    Bytes body;
    while (auto chunk = co_await next()) {
        body.insert(body.end(), chunk->begin(), chunk->end());
    }
    co_return body;
}

} // namespace platform
