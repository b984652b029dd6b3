// How fast a streamed chat reply reaches its consumer: a loopback server
// writes 200,000 server-sent events as fast as it can, and
// `ZentoAIClient::completeStreaming` delivers them; the same server's bytes
// read by `curl -N` into /dev/null give the transport's ceiling in the same
// run. Prints pieces per second, megabytes per second and the ratio.
#include "Platform/Subprocess.hpp"
#include "ZentoKit/Cloud/ZentoAIClient.hpp"
#include "ZentoKit/Cloud/ZentoCreditsAccountManager.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr int kEvents = 200'000;

// Each event takes 64 to 66 bytes, depending on whether i % 1000 has one, two or three digits, so
// reserving 72 per event (14.4 MB) covers the whole body, the closing [DONE] line included, and
// the string never reallocates as it grows.
std::string eventBody() {
    std::string body;
    body.reserve(kEvents * 72);
    for (int i = 0; i < kEvents; ++i) {
        body += "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"token ";
        body += std::to_string(i % 1000);
        body += " \"}}]}\n\n";
    }
    body += "data: [DONE]\n\n";
    return body;
}

// Answers every connection with the whole event stream, then closes it.
class EventServer {
public:
    // Port 0 lets the system pick a free port, which port() reads back. The thread starts in the
    // constructor's body, once every member it uses has been initialized.
    explicit EventServer(std::string body)
        : body_(std::move(body)), acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters: serve() may be blocked in accept, so the flag is set first and a
    // throwaway connection then wakes it. The thread sees the flag, leaves its loop and can be
    // joined; without that connection the join could wait forever.
    ~EventServer() {
        stopping_ = true;
        std::error_code ignored;
        tcp::socket poke(io_);
        poke.connect(acceptor_.local_endpoint(), ignored);
        thread_.join();
    }
    unsigned short port() const { return acceptor_.local_endpoint().port(); }

private:
    // Handles one connection at a time with blocking calls, so io_ is never run. Errors go into
    // `error` instead of being thrown, since an exception leaving this thread would end the
    // program.
    void serve() {
        while (!stopping_) {
            tcp::socket socket(io_);
            std::error_code error;
            acceptor_.accept(socket, error);
            if (error || stopping_) {
                continue;
            }
            std::string request;
            asio::read_until(socket, asio::dynamic_buffer(request), "\r\n\r\n", error);
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                                     "Content-Length: " +
                                     std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n";
            asio::write(socket, asio::buffer(head), error);
            asio::write(socket, asio::buffer(body_), error);
            // Ends the sending side, then reads until the client closes its own. Closing at once
            // with unread request bytes could reset the connection and cost the client the tail of
            // the reply.
            socket.shutdown(tcp::socket::shutdown_send, error);
            char sink[512];
            while (!error) {
                socket.read_some(asio::buffer(sink), error);
            }
        }
    }

    std::string body_;
    // Declared before acceptor_, which is constructed from it and must be destroyed first.
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

struct Delivered {
    long pieces = 0;
    std::size_t bytes = 0;
};

// Takes the stream by value so that it lives in the coroutine's frame across every suspension. The
// loop ends at the first empty result from next().
asio::awaitable<Delivered> consume(zentokit::ZentoAIChatStream stream) {
    Delivered delivered;
    while (auto piece = co_await stream.next()) {
        ++delivered.pieces;
        delivered.bytes += piece->size();
    }
    co_return delivered;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main() {
    const std::string body = eventBody();
    EventServer server(body);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/v1/chat/completions";
    // Counts the whole reply, event framing included (about 13.2 MB), so both throughputs are
    // computed from the same size.
    const double megabytes = static_cast<double>(body.size()) / 1e6;

    // The transport's ceiling: curl reading the same reply.
    platform::SubprocessOptions options;
    options.executable = "/usr/bin/curl";
    options.arguments = {"-N", "-s", "-o", "/dev/null", "-H", "Content-Type: application/json", "--data", "{}", url};
    auto start = Clock::now();
    const int curlStatus = platform::Subprocess::launch(options)->waitReadingOutput([](auto, auto) {});
    const double curlSeconds = secondsSince(start);
    if (curlStatus != 0) {
        std::fprintf(stderr, "curl failed with status %d\n", curlStatus);
        return 1;
    }

    zentokit::ZentoAIClient client(nullptr, std::make_shared<zentokit::ZentoCreditsAccountManager>(
                                                std::filesystem::temp_directory_path() / "ai-stream-bench"));
    const auto config = zentokit::ZentoAIConfig::make(zentokit::ZentoAIProvider::openAI, url, "bench");
    asio::io_context io;
    start = Clock::now();
    // The coroutine advances only while io.run() runs on this thread, so future.get() must come
    // after it; called earlier it would block forever. get() also rethrows an exception that ended
    // the coroutine.
    auto future = asio::co_spawn(io, consume(client.completeStreaming("s", "u", config, "bench-key")), asio::use_future);
    io.run();
    const Delivered delivered = future.get();
    const double clientSeconds = secondsSince(start);

    std::printf("reply: %d events, %.1f MB\n", kEvents, megabytes);
    std::printf("curl -N:           %10.1f MB/s  (%.3f s)\n", megabytes / curlSeconds, curlSeconds);
    std::printf("completeStreaming: %10.1f MB/s  %10.0f pieces/s  (%.3f s, %ld pieces)\n", megabytes / clientSeconds,
                static_cast<double>(delivered.pieces) / clientSeconds, clientSeconds, delivered.pieces);
    // The size cancels out of the two throughputs, leaving the inverse ratio of the times: 0.1 s
    // for curl against 0.2 s for the client gives 0.50.
    std::printf("ratio (client / curl throughput): %.2f\n", curlSeconds / clientSeconds);
    // Succeeds only if each event arrived as exactly one piece, with nothing counted for [DONE].
    return delivered.pieces == kEvents ? 0 : 1;
}
