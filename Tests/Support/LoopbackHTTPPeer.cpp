#include "Support/LoopbackHTTPPeer.hpp"

#include "Platform/AsTuple.hpp"
#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include <cstdlib>
#include <sstream>

namespace zentotest {

namespace {

using asio::ip::tcp;

std::string trimmedBlanks(std::string_view text) { return std::string(platform::trimmedOf(text, " \t")); }

// Reads until `buffer` holds `marker`; false when the connection ends first.
asio::awaitable<bool> readUntil(tcp::socket& socket, std::string& buffer, std::string_view marker) {
    char chunk[4096];
    while (buffer.find(marker) == std::string::npos) {
        auto [error, got] = co_await socket.async_read_some(asio::buffer(chunk), platform::kAsTuple);
        if (error) {
            co_return false;
        }
        buffer.append(chunk, got);
    }
    co_return true;
}

asio::awaitable<bool> readAtLeast(tcp::socket& socket, std::string& buffer, std::size_t size) {
    char chunk[4096];
    while (buffer.size() < size) {
        auto [error, got] = co_await socket.async_read_some(asio::buffer(chunk), platform::kAsTuple);
        if (error) {
            co_return false;
        }
        buffer.append(chunk, got);
    }
    co_return true;
}

asio::awaitable<bool> writeAll(tcp::socket& socket, const std::string& bytes) {
    auto [error, written] = co_await asio::async_write(socket, asio::buffer(bytes), platform::kAsTuple);
    (void)written;
    co_return !error;
}

asio::awaitable<void> pause(std::chrono::milliseconds delay) {
    if (delay.count() > 0) {
        asio::steady_timer timer(co_await asio::this_coro::executor, delay);
        co_await timer.async_wait(platform::kAsTuple);
    }
}

} // namespace

ScriptedReply ScriptedReply::text(int status, std::string body, std::string contentType) {
    ScriptedReply reply;
    reply.status = status;
    reply.reason = status < 400 ? "OK" : "Error";
    reply.headers = {{"Content-Type", std::move(contentType)}};
    reply.body = {{std::move(body), {}}};
    return reply;
}

ScriptedReply ScriptedReply::redirect(int status, std::string location) {
    ScriptedReply reply;
    reply.status = status;
    reply.reason = "Redirect";
    reply.headers = {{"Location", std::move(location)}};
    return reply;
}

LoopbackHTTPPeer::LoopbackHTTPPeer()
    : runtime_("http.peer", 1),
      acceptor_(runtime_.context(), tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
    port_ = acceptor_.local_endpoint().port();
    asio::co_spawn(runtime_.executor(), acceptLoop(), asio::detached);
}

LoopbackHTTPPeer::~LoopbackHTTPPeer() { runtime_.shutdown(); }

std::string LoopbackHTTPPeer::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LoopbackHTTPPeer::script(const std::string& path, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
}

std::vector<RecordedRequest> LoopbackHTTPPeer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t LoopbackHTTPPeer::connectionCount() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

std::size_t LoopbackHTTPPeer::abandonedCount() const {
    std::lock_guard lock(mutex_);
    return abandoned_;
}

std::size_t LoopbackHTTPPeer::bodyBytesWritten() const {
    std::lock_guard lock(mutex_);
    return bodyBytesWritten_;
}

bool LoopbackHTTPPeer::waitForAbandoned(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return abandoned_ >= count; });
}

void LoopbackHTTPPeer::noteAbandoned() {
    {
        std::lock_guard lock(mutex_);
        ++abandoned_;
    }
    changed_.notify_all();
}

asio::awaitable<void> LoopbackHTTPPeer::acceptLoop() {
    for (;;) {
        auto [error, socket] = co_await acceptor_.async_accept(platform::kAsTuple);
        if (error) {
            co_return;
        }
        {
            std::lock_guard lock(mutex_);
            ++connections_;
        }
        asio::co_spawn(runtime_.executor(), serve(std::move(socket)), asio::detached);
    }
}

asio::awaitable<void> LoopbackHTTPPeer::serve(tcp::socket socket) {
    std::error_code ignoredOption;
    socket.set_option(tcp::no_delay(true), ignoredOption);
    std::string buffer;
    if (!co_await readUntil(socket, buffer, "\r\n\r\n")) {
        co_return;
    }
    const auto headEnd = buffer.find("\r\n\r\n");
    std::istringstream head(buffer.substr(0, headEnd));
    buffer.erase(0, headEnd + 4);

    RecordedRequest request;
    std::string line;
    std::getline(head, line);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    std::istringstream requestLine(line);
    requestLine >> request.method >> request.target;
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            request.headers.push_back({line.substr(0, colon), trimmedBlanks(line.substr(colon + 1))});
        }
    }

    if (auto length = platform::headerValue(request.headers, "Content-Length")) {
        const auto size = static_cast<std::size_t>(std::strtoull(length->c_str(), nullptr, 10));
        if (!co_await readAtLeast(socket, buffer, size)) {
            co_return;
        }
        request.body = buffer.substr(0, size);
    } else if (auto encoding = platform::headerValue(request.headers, "Transfer-Encoding");
               encoding && platform::equalsIgnoringASCIICase(*encoding, "chunked")) {
        for (;;) {
            if (!co_await readUntil(socket, buffer, "\r\n")) {
                co_return;
            }
            const auto lineEnd = buffer.find("\r\n");
            const auto size = static_cast<std::size_t>(std::strtoull(buffer.substr(0, lineEnd).c_str(), nullptr, 16));
            buffer.erase(0, lineEnd + 2);
            if (!co_await readAtLeast(socket, buffer, size + 2)) {
                co_return;
            }
            request.body += buffer.substr(0, size);
            buffer.erase(0, size + 2);
            if (size == 0) {
                break;
            }
        }
    }

    const std::string path = request.target.substr(0, request.target.find('?'));
    ScriptedReply reply;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        if (auto it = replies_.find(path); it != replies_.end()) {
            reply = it->second;
        } else {
            reply = ScriptedReply::text(404, "not found");
        }
    }
    if (reply.closeWithoutReply) {
        co_return;
    }

    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
    for (const auto& header : reply.headers) {
        out += header.name + ": " + header.value + "\r\n";
    }
    if (reply.chunked) {
        out += "Transfer-Encoding: chunked\r\n";
    } else {
        std::size_t total = 0;
        for (const auto& piece : reply.body) {
            total += piece.bytes.size();
        }
        out += "Content-Length: " + std::to_string(reply.announcedLength.value_or(total)) + "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    if (!co_await writeAll(socket, out)) {
        co_return;
    }
    for (const auto& piece : reply.body) {
        co_await pause(piece.delayBefore);
        std::string bytes = piece.bytes;
        if (reply.chunked) {
            if (bytes.empty()) {
                continue; // an empty chunk would end the body
            }
            std::ostringstream size;
            size << std::hex << bytes.size();
            bytes = size.str() + "\r\n" + bytes + "\r\n";
        }
        if (!co_await writeAll(socket, bytes)) {
            noteAbandoned();
            co_return;
        }
        {
            std::lock_guard lock(mutex_);
            bodyBytesWritten_ += piece.bytes.size();
        }
    }
    if (reply.chunked && !reply.stallAfterBody) {
        if (!co_await writeAll(socket, "0\r\n\r\n")) {
            co_return;
        }
    }
    if (reply.stallAfterBody) {
        // Silent until the client closes its end.
        char sink[256];
        for (;;) {
            auto [error, got] = co_await socket.async_read_some(asio::buffer(sink), platform::kAsTuple);
            (void)got;
            if (error) {
                break;
            }
        }
        noteAbandoned();
        co_return;
    }
    std::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    // Let the client read everything before the socket closes.
    char sink[256];
    for (;;) {
        auto [error, got] = co_await socket.async_read_some(asio::buffer(sink), platform::kAsTuple);
        (void)got;
        if (error) {
            break;
        }
    }
}

} // namespace zentotest
