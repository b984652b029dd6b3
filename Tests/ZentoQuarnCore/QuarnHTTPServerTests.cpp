#include "HTTPServerTestSupport.hpp"
#include "LoopbackClient.hpp"
#include "Support/ListenerWakeRegistrations.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/v6_only.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using zentoquarn::LocalSite;
using zentoquarn::QuarnHTTPRuntimeStatus;
using zentoquarn::QuarnHTTPServer;
using zentoquarn::SiteServingKind;
using zentotest::RawClient;

namespace {

class HTTPServer : public zentotest::HTTPServerFixture {
protected:
    fs::path site = temp / "site";

    void SetUp() override {
        HTTPServerFixture::SetUp();
        fs::create_directories(site);
        zentotest::writeFile(site / "index.html", "home");
    }

    // Serves the site with `budget` request bytes shared by all connections.
    std::uint16_t serveWithBudget(std::uint64_t budget) {
        route({staticSite("shop.test", site)});
        QuarnHTTPServer::ClientLimits limits;
        limits.requestBodyBudget = budget;
        server->setClientLimits(limits);
        return startServer();
    }
};

// ----- Lifecycle and listeners ---------------------------------------------------

TEST_F(HTTPServer, StatusFollowsStartAndStop) {
    EXPECT_EQ(server->currentStatus(), (QuarnHTTPRuntimeStatus{false, 8080, false, 8443, std::nullopt, {}}));
    const std::uint16_t port = startServer();
    EXPECT_NE(port, 0);
    EXPECT_EQ(server->currentStatus(), (QuarnHTTPRuntimeStatus{true, port, false, 8443, std::nullopt, {}}));

    // A second start goes through a full stop first.
    {
        std::lock_guard guard(lock);
        statuses.clear();
    }
    server->start(0, 9443, false);
    waitFor([&] { return !statuses.empty() && statuses.back().httpRunning; });
    {
        std::lock_guard guard(lock);
        EXPECT_FALSE(statuses.front().httpRunning);
        EXPECT_EQ(statuses.front().httpPort, port);
    }

    server->stop();
    server->stop();
    const auto stopped = server->currentStatus();
    EXPECT_FALSE(stopped.httpRunning);
    EXPECT_FALSE(stopped.lastError.has_value());
    EXPECT_NE(stopped.httpPort, 0);
}

TEST_F(HTTPServer, ATakenPortIsReportedAsAListenerFailure) {
    asio::io_context context;
    asio::ip::tcp::acceptor taken(context, {asio::ip::make_address("127.0.0.1"), 0});
    const std::uint16_t port = taken.local_endpoint().port();
    server->start(port, std::nullopt, false);
    waitFor([&] { return !statuses.empty() && statuses.back().lastError.has_value(); });
    const auto status = server->currentStatus();
    EXPECT_FALSE(status.httpRunning);
    EXPECT_EQ(status.httpPort, port);
    EXPECT_TRUE(status.lastError->starts_with("HTTP port " + std::to_string(port) + ": ")) << *status.lastError;
    EXPECT_GT(status.lastError->size(), ("HTTP port " + std::to_string(port) + ": ").size());
}

// A program already listening on ::1 at the port would get every client
// that tries ::1 first (as "localhost" does): the port is taken, as when the
// program holds 127.0.0.1, for HTTP and HTTPS alike, and nothing of that side
// listens on 127.0.0.1 either.
TEST_F(HTTPServer, AProgramListeningOnTheIPv6LoopbackTakesThePort) {
    asio::io_context context;
    asio::ip::tcp::acceptor other(context);
    asio::error_code error;
    other.open(asio::ip::tcp::v6(), error);
    if (!error) other.set_option(asio::ip::v6_only(true), error);
    if (!error) other.bind({asio::ip::make_address("::1"), 0}, error);
    if (!error) other.listen(16, error);
    if (error) GTEST_SKIP() << "no IPv6 loopback here: " << error.message();
    const std::uint16_t taken = other.local_endpoint().port();
    // A port that was free a moment ago, for the side that must run.
    const std::uint16_t free = startServer();
    server->stop();

    struct Case {
        std::uint16_t http;
        std::optional<std::uint16_t> https;
        std::string failure;
    };
    const std::string inUse = std::to_string(taken) + ": Address already in use";
    for (const Case& c : {Case{taken, std::nullopt, "HTTP port " + inUse}, Case{free, taken, "HTTPS port " + inUse}}) {
        server->start(c.http, c.https, c.https.has_value());
        const auto status = server->currentStatus();
        EXPECT_EQ(status.lastError, c.failure);
        EXPECT_EQ(status.httpRunning, c.http != taken) << c.failure;
        EXPECT_FALSE(status.httpsRunning) << c.failure;
        EXPECT_THROW(RawClient{taken}, std::runtime_error) << c.failure;
    }
    // The port is ours again once the program has left.
    other.close();
    server->start(taken, std::nullopt, false);
    EXPECT_TRUE(server->currentStatus().httpRunning);
    EXPECT_EQ(exchange(taken, get("/", "localhost")).status, 200);
}

// The workers share their port among themselves alone: another program of
// the same user that joins it with SO_REUSEPORT after the start is refused
// or never handed a connection.
TEST_F(HTTPServer, NoOtherProgramIsHandedConnectionsOnOurPort) {
    route({staticSite("shop.test", site)});
    const std::uint16_t port = startServer();

    const int stranger = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(stranger, 0);
    const std::unique_ptr<const int, void (*)(const int*)> closeStranger(&stranger, [](const int* fd) { ::close(*fd); });
    const int on = 1;
    ASSERT_EQ(::setsockopt(stranger, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on), 0);
    sockaddr_in address = zentotest::loopbackAddress(port);
    if (::bind(stranger, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(stranger, 1024) != 0) {
        SUCCEED() << "the port refused the stranger";
        return;
    }
    constexpr int kConnections = 300;
    int taken = 0;
    for (int i = 0; i < kConnections; ++i) {
        zentotest::LoopbackClient client(port);
        for (int accepted = ::accept(stranger, nullptr, nullptr); accepted >= 0;
             accepted = ::accept(stranger, nullptr, nullptr)) {
            ++taken;
            ::close(accepted);
        }
    }
    EXPECT_EQ(taken, 0) << "of " << kConnections << " connections";
    // Ours still serves.
    EXPECT_EQ(exchange(port, get("/", "shop.test")).body, "home");
}

// Every listener the workers share, on both ports and both families, wakes
// one waiting worker per new connection (EPOLLEXCLUSIVE) and is reported for
// as long as a connection waits (level-triggered).
TEST_F(HTTPServer, EverySharedListenerWakesOneWorkerAndIsLevelTriggered) {
    // Fixed ports that were free a moment ago, so that the ::1 twins exist.
    std::uint16_t ports[2] = {};
    {
        asio::io_context io;
        asio::ip::tcp::acceptor first(io, {asio::ip::make_address("127.0.0.1"), 0});
        asio::ip::tcp::acceptor second(io, {asio::ip::make_address("127.0.0.1"), 0});
        ports[0] = first.local_endpoint().port();
        ports[1] = second.local_endpoint().port();
    }
    server->start(ports[0], ports[1], true);
    waitFor([&] { return !statuses.empty() && statuses.back().httpRunning && statuses.back().httpsRunning; });
    for (const std::uint16_t port : ports) {
        const std::vector<std::uint32_t> registrations = zentotest::settledListenerWakeRegistrations(port);
        EXPECT_FALSE(registrations.empty()) << "port " << port;
        for (const std::uint32_t events : registrations) {
            EXPECT_EQ(events & (EPOLLIN | EPOLLEXCLUSIVE | EPOLLET), EPOLLIN | EPOLLEXCLUSIVE)
                << "port " << port << ": " << std::hex << events;
        }
    }
    EXPECT_EQ(exchange(ports[0], get("/", "localhost")).status, 200);
}

TEST_F(HTTPServer, StopEndsListeningButNotAcceptedConnections) {
    const std::uint16_t port = startServer();
    RawClient kept(port);
    kept.send(get("/", "localhost"));
    EXPECT_EQ(kept.readResponse().status, 200);
    server->stop();

    kept.send(get("/", "localhost"));
    EXPECT_EQ(kept.readResponse().status, 200);
    EXPECT_THROW(RawClient refused(port), std::runtime_error);
}

// The threads of this process named after the server's runtimes.
std::size_t serverThreadCount() {
    std::size_t count = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        const std::string name = zentotest::readFile(task.path() / "comm");
        if (name.find(".http.") != std::string::npos) ++count;
    }
    return count;
}

// Shutting down with 200 connections open (idle after a response, halfway
// through a head, halfway through a body) ends every one of them and leaves
// none of the server's threads behind.
TEST_F(HTTPServer, ShutdownEndsOpenConnectionsAndJoinsItsThreads) {
    const std::uint16_t port = startServer();
    EXPECT_GT(serverThreadCount(), 0u);
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 200; ++i) {
        auto client = std::make_unique<RawClient>(port);
        switch (i % 3) {
        case 0:
            client->send(get("/", "localhost"));
            EXPECT_EQ(client->readResponse().status, 200);
            break;
        case 1: client->send("GET / HTTP/1.1\r\nHost: local"); break;
        case 2: client->send("POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 10\r\n\r\nabc"); break;
        }
        clients.push_back(std::move(client));
    }
    server->shutdown();
    EXPECT_EQ(serverThreadCount(), 0u);
    for (const auto& client : clients) EXPECT_TRUE(client->serverClosed());
    EXPECT_THROW(RawClient refused(port), std::runtime_error);
}

TEST_F(HTTPServer, RoutingUpdatesStoreTheTLDListAsGiven) {
    server->updateRoutingTable({}, {}, false, true, false);
    EXPECT_NE(server->buildStatusDashboardHTML("", false).find("Wildcard: *.test</span>"), std::string::npos);
    server->updateRoutingTable({}, {"zeta", "alpha"}, false, true, false);
    EXPECT_NE(server->buildStatusDashboardHTML("", false).find("Wildcard: *.zeta, *.alpha</span>"), std::string::npos);
    EXPECT_NE(server->buildStatusDashboardHTML("", false).find("<code>zentoquarn.zeta</code>"), std::string::npos);
}

// ----- Request loop -----------------------------------------------------------

TEST_F(HTTPServer, PipelinedRequestsAreAnsweredInOrderWithoutAnotherRead) {
    route({staticSite("shop.test", site)});
    const std::uint16_t port = startServer();
    RawClient client(port);
    client.send(get("/missing.css", "shop.test") + get("/", "shop.test"));
    EXPECT_EQ(client.readResponse().status, 404);
    EXPECT_EQ(client.readResponse().body, "home");
}

TEST_F(HTTPServer, AConnectionCarriesAtMostAHundredRequests) {
    route({staticSite("shop.test", site)});
    const std::uint16_t port = startServer();
    RawClient client(port);
    std::string burst;
    for (int i = 0; i < 101; ++i) burst += get("/", "shop.test");
    client.send(burst);
    for (int i = 1; i <= 99; ++i) {
        ASSERT_EQ(client.readResponse().header("connection"), "keep-alive") << i;
    }
    const auto last = client.readResponse();
    EXPECT_EQ(last.header("connection"), "close");
    EXPECT_TRUE(client.serverClosed()) << "the 101st request must not be answered";
}

TEST_F(HTTPServer, KeepAliveFollowsTheClientsVersionAndWish) {
    const std::uint16_t port = startServer();
    const struct {
        std::string request;
        std::string connection;
    } cases[] = {
        {"GET / HTTP/1.0\r\n\r\n", "close"},
        {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "keep-alive"},
        {"GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n", "close"},
        {"GET / HTTP/1.1\r\nHost: localhost\r\n\r\n", "keep-alive"},
    };
    for (const auto& c : cases) {
        RawClient client(port);
        client.send(c.request);
        const auto response = client.readResponse();
        EXPECT_EQ(response.header("connection"), c.connection) << c.request;
        if (c.connection == "keep-alive") {
            EXPECT_EQ(response.header("keep-alive"), "timeout=15, max=100");
        } else {
            EXPECT_TRUE(client.serverClosed());
        }
    }
}

TEST_F(HTTPServer, ExpectContinueGetsOneInterimReplyPerRequest) {
    route({staticSite("shop.test", site)});
    const std::uint16_t port = startServer();
    RawClient client(port);
    const std::string head = "POST / HTTP/1.1\r\nHost: shop.test\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n";
    for (int round = 0; round < 2; ++round) {
        client.send(head);
        const auto interim = client.readResponse(true);
        EXPECT_EQ(interim.head, "HTTP/1.1 100 Continue\r\n\r\n");
        client.send("hello");
        EXPECT_EQ(client.readResponse().body, "home");
    }
    // Head and body together: no interim reply.
    client.send(head + "hello");
    const auto direct = client.readResponse();
    EXPECT_EQ(direct.status, 200);
    EXPECT_EQ(client.pending(), "");

    // An HTTP/1.0 client takes no interim reply, so its expectation is
    // ignored (RFC 9110 section 10.1.1): the first thing it reads is the
    // reply to its request, sent once the body came.
    RawClient older(port);
    older.send("POST / HTTP/1.0\r\nHost: shop.test\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    older.send("hello");
    const std::string reply = older.readToEnd();
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
    EXPECT_TRUE(reply.ends_with("\r\n\r\nhome")) << reply;
}

TEST_F(HTTPServer, ConnectionErrorsAreByteExactAndEndTheConnection) {
    const std::uint16_t port = startServer();
    const std::string tooLarge =
        "HTTP/1.1 413 Payload Too Large\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 37\r\n"
        "Connection: close\r\nServer: ZentoQuarn/1.0\r\n\r\nRequest payload exceeded 25 MB limit.";
    {
        RawClient client(port);
        client.send("POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 26214401\r\n\r\n");
        EXPECT_EQ(client.readToEnd(), tooLarge);
    }
    {
        RawClient client(port);
        client.send(std::string(65'537, 'a'));
        const std::string body = "Bad Request: HTTP headers too large";
        EXPECT_EQ(client.readToEnd(), "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                      "Content-Length: " + std::to_string(body.size()) +
                                      "\r\nConnection: close\r\nServer: ZentoQuarn/1.0\r\n\r\n" + body);
    }
}

// A request whose end could be read two ways, or whose head breaks RFC 9112
// (a name that is not a token, a control byte, no single Host in HTTP/1.1,
// another version), is refused with 400 (505 for another HTTP version) and
// the connection closed, without waiting for more bytes; nothing after it is
// read as a further request, and nothing of it reaches a site.
TEST_F(HTTPServer, AmbiguousFramingAndBrokenHeadsAreRefusedAtOnce) {
    const std::uint16_t port = startServer();
    const std::string post = "POST / HTTP/1.1\r\nHost: localhost\r\n";
    const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: localhost\r\n\r\n";
    struct Case {
        std::string request;
        std::string reason;
        int status = 400;
    };
    const std::vector<Case> cases = {
        {post + "Content-Length: abc\r\n\r\n" + smuggled, "Invalid Content-Length"},
        {post + "Content-Length: 5\r\nContent-Length: 50\r\n\r\n" + smuggled, "Conflicting Content-Length"},
        {post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled,
         "Content-Length with Transfer-Encoding"},
        {post + "Transfer-Encoding: gzip\r\n\r\n" + smuggled, "Unsupported Transfer-Encoding"},
        {post + "Transfer-Encoding: chunked\r\n\r\nnot-a-size\r\n", "Invalid chunk size"},
        {post + "Transfer-Encoding: chunked\r\n\r\n5\r\nhelloXY0\r\n\r\n", "Chunk data not followed by CRLF"},
        {post + "X-Folded: a\r\n b\r\n\r\n", "Obsolete line folding"},
        {post + "Content-Length : 5\r\n\r\nhello" + smuggled, "Invalid header field name"},
        {post + "X Spaced: 1\r\n\r\n", "Invalid header field name"},
        {post + ": no name\r\n\r\n", "Invalid header field name"},
        {post + "X-Del: a\x7F\r\n\r\n", "Invalid character in header field"},
        {post + "X-Escape: \x1B[2J\r\n\r\n", "Invalid character in header field"},
        {"GET / HTTP/1.1\r\nHost: localhost\r\nHost: shop.test\r\n\r\n", "More than one Host header"},
        {"POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n", "Missing Host header"},
        {"GET / HTTP/1.1x\r\nHost: localhost\r\n\r\n", "Malformed HTTP version"},
        {"GET / HTTP/2.0\r\nHost: localhost\r\n\r\n", "Only HTTP/1.0 and HTTP/1.1 are served", 505},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        RawClient client(port, 5);
        client.send(c.request);
        const std::string body = (c.status == 505 ? "HTTP Version Not Supported: " : "Bad Request: ") + c.reason;
        const std::string statusLine =
            c.status == 505 ? "HTTP/1.1 505 HTTP Version Not Supported" : "HTTP/1.1 400 Bad Request";
        EXPECT_EQ(client.readToEnd(), statusLine + "\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                      "Content-Length: " + std::to_string(body.size()) +
                                      "\r\nConnection: close\r\nServer: ZentoQuarn/1.0\r\n\r\n" + body);
    }
    {
        std::lock_guard guard(lock);
        EXPECT_TRUE(logs.empty()) << "a refused request reached a handler";
    }

    // A head of bare-LF lines is refused at its first line end, not left to time out.
    RawClient bareLF(port, 5);
    const auto sent = std::chrono::steady_clock::now();
    bareLF.send("GET / HTTP/1.1\nHost: localhost\n\n");
    const zentotest::WireResponse refused = bareLF.readResponse();
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, "Bad Request: Invalid character in request line");
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(3));
}

TEST_F(HTTPServer, TheBufferMayHoldExactlyTwentyFiveMebibytes) {
    route({staticSite("shop.test", site)});
    const std::uint16_t port = startServer();
    const auto upload = [&](std::size_t total) {
        const std::string prefix = "POST / HTTP/1.1\r\nHost: shop.test\r\nContent-Length: ";
        // The head's own length depends on the number; find the fixed point.
        std::size_t bodyLength = total;
        std::string head;
        for (int i = 0; i < 3; ++i) {
            head = prefix + std::to_string(bodyLength) + "\r\n\r\n";
            bodyLength = total - head.size();
        }
        RawClient client(port, 60);
        client.send(head + std::string(bodyLength, 'x'));
        return client.readResponse();
    };
    EXPECT_EQ(upload(26'214'400).status, 200);
    const auto refused = upload(26'214'401);
    EXPECT_EQ(refused.status, 413);
    EXPECT_EQ(refused.body, "Request payload exceeded 25 MB limit.");
}

TEST_F(HTTPServer, ChunkedBodiesAndAnEndedStreamAreStillAnswered) {
    route({staticSite("shop.test", site)});
    const std::uint16_t port = startServer();
    RawClient chunked(port);
    chunked.send("POST / HTTP/1.1\r\nHost: shop.test\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel");
    chunked.send("lo\r\n3;ext=1\r\nabc\r\n0\r\n\r\n");
    EXPECT_EQ(chunked.readResponse().body, "home");

    RawClient ended(port);
    ended.send(get("/", "shop.test"));
    ended.shutdownWrite();
    EXPECT_EQ(ended.readResponse().body, "home");

    // Nothing more can come: the connection ends at once, not after the
    // idle time-out, although the end arrived with the request.
    RawClient endedAtOnce(port);
    // Once the server waits for the request, not with the connection.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    endedAtOnce.sendAndEnd(get("/", "shop.test"));
    EXPECT_EQ(endedAtOnce.readResponse().body, "home");
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(endedAtOnce.serverClosed());
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

TEST_F(HTTPServer, AnIdleKeptConnectionIsClosedAfterFifteenSeconds) {
    const std::uint16_t port = startServer();
    RawClient client(port, 40);
    client.send(get("/", "localhost"));
    client.readResponse();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(client.serverClosed());
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE(waited, std::chrono::seconds(14));
    EXPECT_LT(waited, std::chrono::seconds(35));
}

// A head that has begun must be complete in time, however steadily its bytes
// trickle in; a head that makes it is served as usual.
TEST_F(HTTPServer, AHeadTooSlowToCompleteIsCut) {
    route({staticSite("shop.test", site)});
    QuarnHTTPServer::ClientLimits limits;
    limits.requestHead = std::chrono::milliseconds(300);
    server->setClientLimits(limits);
    const std::uint16_t port = startServer();
    zentotest::LoopbackClient slow(port);
    EXPECT_TRUE(slow.trickle("GET / HTTP/1.1\r\nHost: shop.test\r\nX-Slow: " + std::string(400, 'x'),
                             std::chrono::milliseconds(25)));

    server->setClientLimits({});
    zentotest::LoopbackClient patient(port);
    const std::string request = get("/", "shop.test");
    EXPECT_FALSE(patient.trickle(request.substr(0, request.size() - 1), std::chrono::milliseconds(2)));
    patient.send(request.substr(request.size() - 1));
    EXPECT_TRUE(patient.readUntil("\r\n\r\nhome").ends_with("\r\n\r\nhome"));
}

// A body must keep moving once its head is in, and a response must keep
// being taken: a client that trickles a body a byte at a time, sends a small
// chunk now and then, or never reads a large download is cut after a window
// without enough progress, however steadily it trickles.
TEST_F(HTTPServer, SlowBodiesAndStalledDownloadsAreCut) {
    route({staticSite("shop.test", site)});
    QuarnHTTPServer::ClientLimits limits;
    limits.progressWindow = std::chrono::milliseconds(400);
    limits.progressBytes = 1'024;
    server->setClientLimits(limits);
    const std::uint16_t port = startServer();

    const auto heldFor = [](auto&& client) {
        const auto began = std::chrono::steady_clock::now();
        EXPECT_TRUE(client());
        return std::chrono::steady_clock::now() - began;
    };
    zentotest::LoopbackClient lengthBody(port);
    lengthBody.send("POST / HTTP/1.1\r\nHost: shop.test\r\nContent-Length: 100000\r\n\r\n");
    EXPECT_LT(heldFor([&] { return lengthBody.trickle(std::string(2'000, 'x'), std::chrono::milliseconds(20)); }),
              std::chrono::seconds(5));

    zentotest::LoopbackClient chunked(port);
    chunked.send("POST / HTTP/1.1\r\nHost: shop.test\r\nTransfer-Encoding: chunked\r\n\r\n");
    std::string chunks;
    for (int i = 0; i < 200; ++i) chunks += "1\r\nx\r\n";
    EXPECT_LT(heldFor([&] { return chunked.trickle(chunks, std::chrono::milliseconds(10)); }), std::chrono::seconds(5));

    // A body that moves fast enough is read and answered.
    RawClient steady(port);
    steady.send("POST / HTTP/1.1\r\nHost: shop.test\r\nContent-Length: 4096\r\n\r\n");
    for (int i = 0; i < 4; ++i) {
        steady.send(std::string(1'024, 'x'));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    EXPECT_EQ(steady.readResponse().body, "home");

    // A download far larger than the sockets hold, never read: the server
    // gives up on it (and logs it) without the client taking a byte.
    const fs::path large = site / "large.bin";
    { std::ofstream(large, std::ios::binary); }
    fs::resize_file(large, 64u << 20);
    zentotest::LoopbackClient stalled(port);
    stalled.send(get("/large.bin", "shop.test"));
    const auto logged = waitForLogs(2);
    const auto download = findLog(logged, "GET", "shop.test", "/large.bin");
    EXPECT_LT(download.durationMs, 10'000);
    // Logged as what went out: the status sent and the bytes the socket
    // took before the client stopped, marked cut.
    EXPECT_EQ(download.statusCode, 200);
    EXPECT_GT(download.responseBytes, 0);
    EXPECT_LT(download.responseBytes, 64ll << 20);
    EXPECT_TRUE(download.cutShort);
}

// Request bytes across all connections share one budget, and what counts is
// what a connection holds, never what its head announces: five clients that
// announce 26,000,000 bytes and trickle leave room for an ordinary 24 MB
// upload beside them.
TEST_F(HTTPServer, AnnouncedBodiesDoNotHoldTheBudget) {
    route({staticSite("shop.test", site)});
    const std::uint16_t port = startServer();
    std::vector<std::unique_ptr<zentotest::LoopbackClient>> slow;
    for (int i = 0; i < 5; ++i) {
        slow.push_back(std::make_unique<zentotest::LoopbackClient>(port));
        ASSERT_TRUE(slow.back()->send("POST / HTTP/1.1\r\nHost: shop.test\r\nContent-Length: 26000000\r\n\r\n" +
                                      std::string(1'200, 'x')));
    }
    // Their heads are in before the upload starts (on today's servers they
    // would be read at once; the wait only makes the order sure).
    std::this_thread::sleep_for(std::chrono::seconds(1));

    RawClient upload(port, 120);
    constexpr std::size_t uploadBytes = 24'000'000;
    upload.send("POST / HTTP/1.1\r\nHost: shop.test\r\nContent-Length: " + std::to_string(uploadBytes) + "\r\n\r\n" +
                std::string(uploadBytes, 'u'));
    const zentotest::WireResponse answer = upload.readResponse();
    EXPECT_EQ(answer.status, 200) << answer.head;
    EXPECT_EQ(answer.body, "home");
}

// Small bodies count too: stalled connections that each hold a few dozen
// kilobytes fill the budget, the one that would pass it is told to come
// back, and their bytes are given back when they go.
TEST_F(HTTPServer, StalledSmallBodiesFillTheBudgetAndLeaveIt) {
    const std::uint16_t port = serveWithBudget(1u << 20);

    std::vector<std::unique_ptr<zentotest::LoopbackClient>> stalled;
    for (int i = 0; i < 40; ++i) {
        stalled.push_back(std::make_unique<zentotest::LoopbackClient>(port));
        stalled.back()->send("POST / HTTP/1.1\r\nHost: shop.test\r\nContent-Length: 60000\r\n\r\n" +
                             std::string(30'000, 'x'));
    }
    // Each holds at least 30,000 bytes: 40 of them cannot all fit in 1 MiB.
    std::vector<pollfd> descriptors;
    for (const auto& client : stalled) descriptors.push_back({client->descriptor(), POLLIN, 0});
    std::string refusal;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (refusal.empty() && std::chrono::steady_clock::now() < deadline) {
        if (::poll(descriptors.data(), descriptors.size(), 200) <= 0) continue;
        for (const pollfd& polled : descriptors) {
            if ((polled.revents & POLLIN) == 0) continue;
            char bytes[4096];
            const ssize_t count = ::recv(polled.fd, bytes, sizeof bytes, MSG_DONTWAIT);
            if (count > 0) refusal.assign(bytes, static_cast<std::size_t>(count));
            break;
        }
    }
    EXPECT_TRUE(refusal.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << refusal;
    EXPECT_NE(refusal.find("Retry-After: 5\r\n"), std::string::npos) << refusal;

    stalled.clear();
    // The server notices the closed connections on its own time.
    bool served = false;
    for (int attempt = 0; attempt < 100 && !served; ++attempt) {
        try {
            RawClient again(port);
            again.send("POST / HTTP/1.1\r\nHost: shop.test\r\nContent-Length: 600000\r\n\r\n" +
                       std::string(600'000, 'x'));
            served = again.readResponse().status == 200;
        } catch (const std::exception&) {
            // refused mid-body: the connection may be reset before the reply is read
        }
        if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(served);
}

// A connection that has sent nothing holds none of the budget: more idle
// connections than the budget could give a first read each leave an
// ordinary request its answer.
TEST_F(HTTPServer, IdleConnectionsHoldNoneOfTheBudget) {
    const std::uint16_t port = serveWithBudget(256u << 10);

    std::vector<std::unique_ptr<zentotest::LoopbackClient>> idle;
    for (int i = 0; i < 64; ++i) idle.push_back(std::make_unique<zentotest::LoopbackClient>(port));
    // They are accepted, each with its session waiting, before the request comes.
    zentotest::eventually([&] { return server->openConnectionCount() >= idle.size(); }, std::chrono::seconds(20));
    ASSERT_EQ(server->openConnectionCount(), idle.size());
    const zentotest::WireResponse answer = exchange(port, get("/", "shop.test"));
    EXPECT_EQ(answer.status, 200) << answer.head;
    // Once they speak they are served like anyone.
    ASSERT_TRUE(idle.front()->send(get("/", "shop.test")));
    EXPECT_TRUE(idle.front()->readUntil("\r\n\r\nhome").ends_with("\r\n\r\nhome"));
}

// ----- Routing and built-in answers -------------------------------------------

TEST_F(HTTPServer, SitesResolveExactlyThenByTheLongestParent) {
    route({staticSite("shop.test", site, {"alias.test"}), staticSite("api.shop.test", site),
           staticSite("off.test", site, {}, false), staticSite("b.test", site), staticSite("x.b.test", site, {"later.test"}),
           staticSite("a.test", site)});
    const struct {
        std::string host;
        std::optional<std::string> domain;
    } cases[] = {
        {"shop.test", "shop.test"},         {"SHOP.test.", "shop.test"},     {"  shop.test ", "shop.test"},
        {"alias.test", "shop.test"},        {"v1.api.shop.test", "api.shop.test"},
        {"www.shop.test", "shop.test"},     {"www.alias.test", "shop.test"}, {"later.test", "x.b.test"},
        {"y.x.b.test", "x.b.test"},         {"off.test", std::nullopt},      {"www.off.test", std::nullopt},
        {"", std::nullopt},                 {"...", std::nullopt},           {"other.test", std::nullopt},
        {"xshop.test", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = server->resolveSite(c.host);
        EXPECT_EQ(found ? std::optional(found->domain) : std::nullopt, c.domain) << "'" << c.host << "'";
    }
    // Equal length: the first site in the table wins.
    route({staticSite("aa.test", site, {"zz.test"}), staticSite("zz.test", site)});
    EXPECT_EQ(server->resolveSite("www.zz.test")->domain, "aa.test");
}

TEST_F(HTTPServer, UnknownHostsGetTheDashboard) {
    const std::uint16_t port = startServer();
    const struct {
        std::string request;
        int status;
    } cases[] = {
        {"GET / HTTP/1.0\r\n\r\n", 200},
        {get("/", "localhost:8080"), 200},
        {get("/", "127.0.0.1"), 200},
        {get("/", "zentoquarn.test"), 200},
        {get("/", "zentoquarn.dev"), 200},
        {get("/", "..."), 404},
        {get("/", "unknown.test"), 404},
    };
    for (const auto& c : cases) {
        const auto response = exchange(port, c.request);
        EXPECT_EQ(response.status, c.status) << c.request;
        EXPECT_EQ(response.header("content-type"), "text/html; charset=utf-8");
        EXPECT_NE(response.body.find("<h1>ZentoQuarn</h1>"), std::string::npos);
    }
    RawClient head(port);
    head.send(get("/", "localhost", {}, "HEAD"));
    const auto headResponse = head.readResponse(true);
    const std::size_t pageLength = std::stoul(headResponse.header("content-length"));
    EXPECT_EQ(pageLength, server->buildStatusDashboardHTML("localhost", false).size());
    EXPECT_EQ(head.pending(), "");

    const auto seen = waitForLogs(8);
    const auto noHost = findLog(seen, "GET", "localhost", "/");
    EXPECT_EQ(noHost.siteName, "ZentoQuarn Dashboard");
    EXPECT_EQ(noHost.upstreamKind, "dashboard");
    EXPECT_GE(noHost.durationMs, 0.1);
    EXPECT_EQ(findLog(seen, "HEAD", "localhost", "/").responseBytes, static_cast<std::int64_t>(pageLength));
}

TEST_F(HTTPServer, TheRootCertificateDownloadsFromAnyHost) {
    const std::uint16_t port = startServer();
    const auto response = exchange(port, get("/zentoquarn-ca.cer?x=1", "shop.test"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("content-type"), "application/pkix-cert");
    EXPECT_EQ(response.header("content-disposition"), "attachment; filename=\"ZentoQuarn Local Root CA.cer\"");
    EXPECT_EQ(response.body, zentotest::readFile(tls->rootCertDERURL()));
    EXPECT_EQ(response.header("connection"), "keep-alive");
    EXPECT_EQ(exchange(port, get("/ZENTOQUARN-CA.CER", "localhost")).header("content-type"), "text/html; charset=utf-8");
    const auto log = findLog(waitForLogs(2), "GET", "shop.test", "/zentoquarn-ca.cer?x=1");
    EXPECT_EQ(log.siteName, "ZentoQuarn CA");
    EXPECT_EQ(log.upstreamKind, "system");
    EXPECT_EQ(log.statusCode, 200);
}

TEST_F(HTTPServer, NoRedirectOrHSTSWithoutARunningHTTPSListener) {
    auto secure = staticSite("shop.test", site);
    secure.httpsEnabled = true;
    route({secure}, false, true, true);
    const std::uint16_t port = startServer();
    const auto response = exchange(port, get("/", "shop.test"));
    EXPECT_EQ(response.status, 200);
    EXPECT_FALSE(response.has("strict-transport-security"));
    EXPECT_FALSE(exchange(port, get("/", "localhost")).has("strict-transport-security"));
}

TEST_F(HTTPServer, PHPSitesWithoutAWorkerPoolAnswerBadGatewayAndClose) {
    auto php = staticSite("php.test", site);
    php.kind = SiteServingKind::php;
    route({php});
    const std::uint16_t port = startServer();
    RawClient client(port);
    client.send(get("/", "php.test"));
    const auto response = client.readResponse();
    EXPECT_EQ(response.status, 502);
    EXPECT_NE(response.body.find("not available in this build"), std::string::npos);
    EXPECT_TRUE(client.serverClosed());
    EXPECT_EQ(waitForLogs(1)[0].upstreamKind, "php");
}

// ----- Dashboard page -------------------------------------------------------------

TEST_F(HTTPServer, DashboardShowsSitesPortsAndEscapedHost) {
    const std::string empty = server->buildStatusDashboardHTML("", false);
    EXPECT_NE(empty.find("<div class=\"empty\">No local sites linked yet. Open <strong>ZentoQuarn</strong> to park a "
                         "folder or add a site.</div>"),
              std::string::npos);
    EXPECT_NE(empty.find("<span class=\"chip\">0 Local Sites</span>"), std::string::npos);
    EXPECT_NE(empty.find("<div class=\"sub\">Local Development Server \u00B7 Deep Emerald Runtime</div>"),
              std::string::npos);
    EXPECT_NE(empty.find("<title>ZentoQuarn \u2014 Local Dev Studio</title>"), std::string::npos);
    EXPECT_NE(empty.find("<a href=\"/zentoquarn-ca.cer\">Download Root CA (.cer)</a>"), std::string::npos);
    EXPECT_NE(empty.find(".pill.tls { background:rgba(62,230,168,0.22); color:#3ee6a8; }"), std::string::npos);

    const std::string hostile = server->buildStatusDashboardHTML("a<b>&\"c'.test", true);
    EXPECT_NE(hostile.find("<div class=\"sub\">Site 'a&lt;b&gt;&amp;&quot;c'.test' is not registered in ZentoQuarn "
                           "yet.</div>"),
              std::string::npos);
    EXPECT_NE(hostile.find("<code>a&lt;b&gt;&amp;&quot;c'.test</code>"), std::string::npos);
    EXPECT_NE(hostile.find("HTTPS :8443 (TLS Active)</span>"), std::string::npos);
    EXPECT_EQ(server->buildStatusDashboardHTML("zentoquarn.dev", false).find("is not registered"), std::string::npos);

    auto secure = staticSite("shop.test", "/srv/<shop>");
    secure.httpsEnabled = true;
    secure.framework = zentoquarn::DetectedFramework::nextjs;
    auto disabled = staticSite("off.test", site, {}, false);
    route({secure, disabled}, true);
    const std::string bridged = server->buildStatusDashboardHTML("localhost", false);
    EXPECT_NE(bridged.find("<a class=\"site-card\" href=\"https://shop.test\"><div><div class=\"domain\">shop.test</div>"
                           "<div class=\"meta\">Next.js \u00B7 Static / SPA \u00B7 /srv/&lt;shop&gt;</div></div>"
                           "<div class=\"badges\"><span class=\"pill tls\">HTTPS</span></div></a>\n<a class=\"site-card\""),
              std::string::npos)
        << bridged;
    EXPECT_NE(bridged.find("<span class=\"chip\">2 Local Sites</span>"), std::string::npos);
    EXPECT_NE(bridged.find("<span class=\"pill\">HTTP</span>"), std::string::npos);
    route({secure}, false);
    EXPECT_NE(server->buildStatusDashboardHTML("", false).find("href=\"https://shop.test:8443\""), std::string::npos);
}

} // namespace
