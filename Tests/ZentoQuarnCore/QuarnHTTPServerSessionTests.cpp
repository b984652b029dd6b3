// The session as odd clients see it: clients that end their stream before
// their answer, clients that reuse a connection at once, crowds that hold
// connections between requests or trickle heads, and what the log counts
// for a reply a client cut.
#include "FakeUpstream.hpp"
#include "HTTPServerTestSupport.hpp"
#include "LoopbackClient.hpp"
#include "PHPTestSupport.hpp"

#include "ZentoQuarnCore/Engine/PHPWorkerPool.hpp"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace zentoquarn;
using namespace zentotest;
namespace fs = std::filesystem;

namespace {

// Sends `bytes` as one segment (each below the loopback's segment size), so
// that the server takes them with one read however busy the machine is: the
// send buffer takes them whole (the default one is smaller and would let a
// first part go out alone) and the cork holds them until all are in.
void sendCorked(LoopbackClient& client, std::string_view bytes) {
    const int room = 1 << 20;
    ::setsockopt(client.descriptor(), SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    int on = 1;
    ::setsockopt(client.descriptor(), IPPROTO_TCP, TCP_CORK, &on, sizeof on);
    ASSERT_TRUE(client.send(bytes));
    on = 0;
    ::setsockopt(client.descriptor(), IPPROTO_TCP, TCP_CORK, &on, sizeof on);
}

// A blocking TLS client over loopback that takes whatever certificate it is
// shown (the session is under test here, not the certificate), speaking at
// most `newest` of the protocol versions.
class SessionTLSClient {
public:
    SessionTLSClient(std::uint16_t port, const std::string& serverName, int newest)
        : context_(SSL_CTX_new(TLS_client_method())) {
        SSL_CTX_set_max_proto_version(context_, newest);
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        waitAtMost(std::chrono::seconds(30));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("connect failed");
        }
        connection_ = SSL_new(context_);
        SSL_set_tlsext_host_name(connection_, serverName.c_str());
        SSL_set_fd(connection_, fd_);
        if (SSL_connect(connection_) != 1) throw std::runtime_error("TLS handshake failed");
    }
    ~SessionTLSClient() {
        if (connection_ != nullptr) SSL_free(connection_);
        if (fd_ >= 0) ::close(fd_);
        SSL_CTX_free(context_);
    }
    SessionTLSClient(const SessionTLSClient&) = delete;
    SessionTLSClient& operator=(const SessionTLSClient&) = delete;

    void send(const std::string& bytes) {
        std::size_t written = 0;
        if (SSL_write_ex(connection_, bytes.data(), bytes.size(), &written) != 1 || written != bytes.size()) {
            throw std::runtime_error("TLS send failed");
        }
    }
    // Takes what the server sent of its own accord after the handshake (the
    // session tickets of TLS 1.3), so that nothing unread is left behind: a
    // socket closed over unread bytes resets its connection.
    void takeTickets() {
        waitAtMost(std::chrono::milliseconds(300));
        char chunk[4096];
        std::size_t count = 0;
        if (SSL_read_ex(connection_, chunk, sizeof chunk, &count) == 1) throw std::runtime_error("unexpected data");
        waitAtMost(std::chrono::seconds(30));
    }
    // Bytes received that nothing has read yet.
    int unreadBytes() const {
        int count = 0;
        ::ioctl(fd_, FIONREAD, &count);
        return count;
    }
    // Ends in order and reads nothing more: the close alert, then the socket
    // closes.
    void closeInOrder() {
        SSL_shutdown(connection_);
        SSL_free(connection_);
        connection_ = nullptr;
        ::close(fd_);
        fd_ = -1;
    }
    // Ends its own stream, without the alert, and reads on.
    void shutdownWrite() { ::shutdown(fd_, SHUT_WR); }
    std::string readToEnd() {
        std::string all;
        char chunk[16384];
        std::size_t count = 0;
        while (SSL_read_ex(connection_, chunk, sizeof chunk, &count) == 1) all.append(chunk, count);
        return all;
    }

private:
    void waitAtMost(std::chrono::microseconds wait) {
        const timeval timeout{static_cast<time_t>(wait.count() / 1'000'000),
                              static_cast<suseconds_t>(wait.count() % 1'000'000)};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }

    SSL_CTX* context_;
    SSL* connection_ = nullptr;
    int fd_ = -1;
};

class SessionTest : public HTTPServerFixture {
protected:
    std::shared_ptr<PHPWorkerPool> pool = PHPWorkerPool::make(temp.path() / "runtime", std::nullopt, 60, 0.2);
    LocalSite php = makePHPProject(temp.path() / "shop", "php.test");

    SessionTest() { server = QuarnHTTPServer::make(tls, 2, pool); }

    void SetUp() override {
        HTTPServerFixture::SetUp();
        writeFile(temp.path() / "shop" / "public" / "slow.php", "<?php usleep(1000000); echo 'slow from php';\n");
        fs::create_directories(temp.path() / "files");
        writeFile(temp.path() / "files" / "index.html", "home");
    }
    void TearDown() override {
        HTTPServerFixture::TearDown();
        pool->stopAll();
    }

    LocalSite proxySite(std::uint16_t upstreamPort) {
        LocalSite site = staticSite("proxy.test", temp.path() / "files");
        site.name = "proxy";
        site.kind = SiteServingKind::reverseProxy;
        site.proxyTargetURL = "127.0.0.1:" + std::to_string(upstreamPort);
        return site;
    }
};

// A client that ends its stream half a second after its request, while the
// answer is still being made, has only half-closed: it reads on, and gets
// the whole answer, from a proxy target and from a PHP worker alike.
TEST_F(SessionTest, AClientThatHalfClosesAfterItsRequestStillGetsItsWholeReply) {
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nlate";
    FakeUpstream upstream(reply, true, FakeUpstream::Ending::stayOpen);
    upstream.replyAfter(std::chrono::milliseconds(1500));
    const std::uint16_t port = startServer();
    route({proxySite(upstream.port()), php});

    struct Case {
        std::string host, target, body;
    };
    const std::vector<Case> cases = {{"proxy.test", "/", "late"}, {"php.test", "/slow.php", "slow from php"}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.host);
        RawClient client(port, 30);
        client.send(get(c.target, c.host));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        client.shutdownWrite();
        // The PHP worker's reply ends with its connection.
        const std::string answer = client.readToEnd();
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
        EXPECT_TRUE(answer.ends_with("\r\n\r\n" + c.body)) << answer;
        const auto log = findLog(waitForLogs(i + 1), "GET", c.host, c.target);
        EXPECT_EQ(log.statusCode, 200);
        EXPECT_FALSE(log.cutShort);
    }
}

// A client that closes its connection in order (it ends its stream and
// reads nothing more) while the answer is being made takes none of it: its
// system refuses the reply when it comes. The log says what it took and that
// the reply was cut, over HTTP and over TLS (whose records the client never
// acknowledged), where a TLS client that only ended its own stream reads the
// whole reply and is logged with all of it.
TEST_F(SessionTest, AClientThatClosesWhileTheAnswerIsMadeIsLoggedWithWhatItTook) {
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nlate";
    FakeUpstream upstream(reply, true, FakeUpstream::Ending::stayOpen);
    upstream.replyAfter(std::chrono::milliseconds(1000));
    tls->ensureRootCA();
    LocalSite proxy = proxySite(upstream.port());
    proxy.httpsEnabled = true;
    LocalSite securePHP = php;
    securePHP.httpsEnabled = true;
    // No redirect to HTTPS: the plain clients are served over HTTP.
    route({proxy, securePHP}, false, false);
    server->start(0, 0, true);
    waitFor([&] { return !statuses.empty() && statuses.back().httpRunning && statuses.back().httpsRunning; });
    const std::uint16_t port = server->currentStatus().httpPort;
    const std::uint16_t securePort = server->currentStatus().httpsPort;

    enum class Client { plain, tls12, tls13 };
    enum class Ending { close, endStreamAndRead };
    struct Case {
        Client client;
        Ending ending;
        std::string host, target, body;
    };
    const std::vector<Case> cases = {
        {Client::plain, Ending::close, "proxy.test", "/", ""},
        {Client::plain, Ending::close, "php.test", "/slow.php", ""},
        {Client::tls13, Ending::close, "proxy.test", "/", ""},
        {Client::tls13, Ending::close, "php.test", "/slow.php", ""},
        {Client::tls12, Ending::close, "proxy.test", "/", ""},
        {Client::tls13, Ending::endStreamAndRead, "proxy.test", "/", "late"},
        {Client::tls13, Ending::endStreamAndRead, "php.test", "/slow.php", "slow from php"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // What the client read: nothing for one that closed.
        std::size_t received = 0;
        SCOPED_TRACE(c.host + (c.client == Client::plain   ? " plain"
                               : c.client == Client::tls12 ? " TLS 1.2"
                                                           : " TLS 1.3") +
                     (c.ending == Ending::close ? " closing" : " reading on"));
        if (c.client == Client::plain) {
            RawClient client(port, 30);
            client.send(get(c.target, c.host));
        } else {
            SessionTLSClient client(securePort, c.host, c.client == Client::tls12 ? TLS1_2_VERSION : TLS1_3_VERSION);
            client.send(get(c.target, c.host));
            client.takeTickets();
            ASSERT_EQ(client.unreadBytes(), 0);
            if (c.ending == Ending::close) {
                client.closeInOrder();
            } else {
                client.shutdownWrite();
                const std::string answer = client.readToEnd();
                EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
                EXPECT_TRUE(answer.ends_with("\r\n\r\n" + c.body)) << answer;
                received = answer.size();
            }
        }
        // One request at a time: the records come in the order of the cases.
        const auto log = waitForLogs(i + 1).at(i);
        EXPECT_EQ(log.host, c.host);
        EXPECT_EQ(log.path, c.target);
        EXPECT_EQ(log.statusCode, 200);
        EXPECT_EQ(log.cutShort, c.ending == Ending::close);
        EXPECT_EQ(log.responseBytes, static_cast<std::int64_t>(received));
    }
}

// Every reply after which the host ends the connection says so: a client
// that sends its next request on the same connection at once, unless it was
// told the connection closes, loses none of them, to a proxy target that
// says nothing of its connection, to a PHP worker, or to an upstream that
// cannot be reached.
TEST_F(SessionTest, EveryReplyAfterWhichTheConnectionEndsSaysSo) {
    FakeUpstream upstream("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nKeep-Alive: timeout=5\r\nConnection: keep-alive"
                          "\r\n\r\nok",
                          true, FakeUpstream::Ending::stayOpen);
    const RefusingPort refusing;
    LocalSite unreachable = proxySite(refusing.port());
    unreachable.domain = "gone.test";
    unreachable.name = "gone";
    const std::uint16_t port = startServer();
    route({proxySite(upstream.port()), php, unreachable});

    struct Case {
        std::string host, method, target, body;
        int status;
    };
    const std::vector<Case> cases = {
        {"proxy.test", "GET", "/", "", 200},
        {"proxy.test", "POST", "/", "form", 200},
        {"php.test", "GET", "/hello.php", "", 200},
        {"php.test", "POST", "/", "form", 200},
        {"gone.test", "GET", "/", "", 502},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.host);
        std::unique_ptr<RawClient> client;
        int answered = 0;
        constexpr int kRequests = 10;
        for (int i = 0; i < kRequests; ++i) {
            if (!client) client = std::make_unique<RawClient>(port, 30);
            std::string request = c.method + " " + c.target + " HTTP/1.1\r\nHost: " + c.host + "\r\n";
            if (c.method == "POST") request += "Content-Length: " + std::to_string(c.body.size()) + "\r\n";
            request += "\r\n" + c.body;
            try {
                client->send(request);
                const WireResponse answer = client->readResponse();
                EXPECT_EQ(answer.status, c.status);
                EXPECT_EQ(answer.header("connection"), "close") << answer.head;
                if (answer.status == c.status) ++answered;
                if (answer.header("connection") == "close") client.reset();
            } catch (const std::exception& error) {
                ADD_FAILURE() << "request " << i << " was lost: " << error.what();
                client.reset();
            }
        }
        EXPECT_EQ(answered, kRequests);
    }
}

// What a connection holds between requests, or with a few bytes of a head,
// is what it really holds: crowds of both, each far more than the budget
// could give a reservation, leave a new request its answer, and the server
// counts exactly their bytes against the budget.
TEST_F(SessionTest, KeptConnectionsAndTricklingHeadsHoldOnlyTheirBytes) {
    route({staticSite("shop.test", temp.path() / "files")});
    QuarnHTTPServer::ClientLimits limits;
    limits.requestBodyBudget = 64u << 10;
    server->setClientLimits(limits);
    const std::uint16_t port = startServer();

    constexpr std::size_t kCrowd = 48;
    std::vector<std::unique_ptr<RawClient>> kept;
    for (std::size_t i = 0; i < kCrowd; ++i) {
        kept.push_back(std::make_unique<RawClient>(port));
        kept.back()->send(get("/", "shop.test"));
        EXPECT_EQ(kept.back()->readResponse().body, "home");
    }
    std::vector<std::unique_ptr<RawClient>> trickling;
    for (std::size_t i = 0; i < kCrowd; ++i) {
        trickling.push_back(std::make_unique<RawClient>(port));
        trickling.back()->send("G");
    }
    // One byte each, and nothing for the kept ones.
    EXPECT_TRUE(zentotest::eventually([&] { return server->heldRequestBytes() == kCrowd; }))
        << server->heldRequestBytes() << " bytes held";

    const WireResponse fresh = exchange(port, get("/", "shop.test"));
    EXPECT_EQ(fresh.status, 200) << fresh.head;
    // Both crowds go on to be served like anyone.
    kept.front()->send(get("/", "shop.test"));
    EXPECT_EQ(kept.front()->readResponse().status, 200);
    trickling.front()->send("ET / HTTP/1.1\r\nHost: shop.test\r\n\r\n");
    EXPECT_EQ(trickling.front()->readResponse().status, 200);
    trickling.clear();
    kept.clear();
    EXPECT_TRUE(zentotest::eventually([&] { return server->heldRequestBytes() == 0; }));
}

// A request holds what has arrived of it and nothing for what its head
// announces: neither heads that announce a megabyte and send nothing more,
// nor bodies that stalled part way (whose bytes came in one read, which is
// let go once they are taken). Each crowd, more than the budget could give
// room for its announced bodies, is counted byte for byte and leaves a new
// request its answer.
TEST_F(SessionTest, ARequestHoldsWhatArrivedNeverWhatItsHeadAnnounces) {
    route({staticSite("shop.test", temp.path() / "files")});
    QuarnHTTPServer::ClientLimits limits;
    limits.requestBodyBudget = 1u << 20;
    server->setClientLimits(limits);
    const std::uint16_t port = startServer();

    const struct {
        std::string head;
        std::size_t sentBodyBytes;
    } cases[] = {
        {"POST / HTTP/1.1\r\nHost: shop.test\r\nContent-Length: 1000000\r\n\r\n", 0},
        {"POST / HTTP/1.1\r\nHost: shop.test\r\nContent-Length: 65536\r\n\r\n", 8'000},
    };
    constexpr std::size_t kCrowd = 16;
    for (const auto& c : cases) {
        std::vector<std::unique_ptr<LoopbackClient>> crowd;
        for (std::size_t i = 0; i < kCrowd; ++i) {
            crowd.push_back(std::make_unique<LoopbackClient>(port));
            sendCorked(*crowd.back(), c.head + std::string(c.sentBodyBytes, 'x'));
        }
        const std::uint64_t arrived = kCrowd * (c.head.size() + c.sentBodyBytes);
        std::uint64_t most = 0;
        EXPECT_TRUE(eventually([&] {
            most = std::max(most, server->heldRequestBytes());
            return server->heldRequestBytes() == arrived;
        })) << c.sentBodyBytes << " body bytes each: " << arrived << " arrived, up to " << most << " held";
        const WireResponse fresh = exchange(port, get("/", "shop.test"));
        EXPECT_EQ(fresh.status, 200) << fresh.head;
        crowd.clear();
        EXPECT_TRUE(eventually([&] { return server->heldRequestBytes() == 0; }));
    }
}

// A body's room grows as its bytes arrive, and bytes that land in room it
// already has, and that is charged, are not charged again: with the budget
// full to the byte, the rest of a body that fits in its room still comes in
// and the request is answered, while a new request is told to come back.
TEST_F(SessionTest, BodyBytesThatLandInChargedRoomAreNotChargedAgain) {
    route({staticSite("shop.test", temp.path() / "files")});
    QuarnHTTPServer::ClientLimits limits;
    limits.requestBodyBudget = 64u << 10;
    server->setClientLimits(limits);
    const std::uint16_t port = startServer();

    const std::string head = "POST / HTTP/1.1\r\nHost: shop.test\r\nContent-Length: 12000\r\n\r\n";
    LoopbackClient holder(port);
    sendCorked(holder, head + std::string(6'000, 'a'));
    ASSERT_TRUE(eventually([&] { return server->heldRequestBytes() == head.size() + 6'000; }))
        << server->heldRequestBytes() << " bytes held";
    // Past its room: the room doubles, within the announced 12,000 bytes,
    // leaving 3,000 bytes of it to spare.
    sendCorked(holder, std::string(3'000, 'b'));
    ASSERT_TRUE(eventually([&] { return server->heldRequestBytes() == head.size() + 12'000; }))
        << server->heldRequestBytes() << " bytes held";

    // Another client fills the rest of the budget with a head it never ends.
    const std::string fillerStart = "GET / HTTP/1.1\r\nHost: shop.test\r\nX-Fill: ";
    const std::size_t gap = (64u << 10) - (head.size() + 12'000);
    RawClient filler(port);
    filler.send(fillerStart + std::string(gap - fillerStart.size(), 'f'));
    ASSERT_TRUE(eventually([&] { return server->heldRequestBytes() == 64u << 10; }))
        << server->heldRequestBytes() << " bytes held";
    const WireResponse refused = exchange(port, get("/", "shop.test"));
    EXPECT_EQ(refused.status, 503) << refused.head;
    EXPECT_EQ(refused.header("retry-after"), "5");

    sendCorked(holder, std::string(3'000, 'c'));
    const std::string answer = holder.readUntil("\r\n\r\nhome");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\nhome")) << answer;
}

// A download the client resets part way is logged with what left for it,
// not with what the system had taken and the reset threw away.
TEST_F(SessionTest, ACutDownloadCountsOnlyTheBytesThatLeft) {
    constexpr std::size_t kFileBytes = 16u << 20;
    writeFile(temp.path() / "files" / "big.bin", std::string(kFileBytes, 'b'));
    route({staticSite("shop.test", temp.path() / "files")});
    const std::uint16_t port = startServer();

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // A small window: the client's own buffers hold little of what the
    // server sends before the client reads it.
    const int small = 16 << 10;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = get("/big.bin", "shop.test");
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::size_t received = 0;
    char chunk[8192];
    while (received < (128u << 10)) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        ASSERT_GT(got, 0);
        received += static_cast<std::size_t>(got);
    }
    // Let the server fill every buffer it can before the reset.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const linger abrupt{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
    ::close(fd);

    const auto log = findLog(waitForLogs(1), "GET", "shop.test", "/big.bin");
    EXPECT_TRUE(log.cutShort);
    EXPECT_GE(log.responseBytes, static_cast<std::int64_t>(received) - 512);
    // What the client's small window could still take beyond what it read.
    EXPECT_LE(log.responseBytes, static_cast<std::int64_t>(received + (256u << 10)));
}

} // namespace
