#include "ZentoQuarnCore/Engine/QuarnConnectionIO.hpp"

#include "Platform/TLSClientOptions.hpp"
#include "Platform/TLSIdentity.hpp"
#include "Platform/TLSServerOptions.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoQuarnCore/Engine/QuarnIOError.hpp"
#include "ZentoQuarnCore/NetworkTestSupport.hpp"

#include <asio/io_context.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using platform::Bytes;
using zentoquarn::QuarnConnectionIO;
using zentoquarn::QuarnIOError;
using zentotest::runOn;

namespace {

using TCP = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// A blocking loopback peer on the test's own thread, and the wrappers under
// test on one queue of a runtime of their own, where their callers run too.
class ConnectionTest : public ::testing::Test {
protected:
    platform::ServerRuntime runtime{"conn-test", 2};
    asio::any_io_executor queue = runtime.makeStrand();
    asio::io_context peerContext;
    TCP::acceptor acceptor{peerContext, TCP::endpoint(asio::ip::make_address("127.0.0.1"), 0)};

    std::uint16_t port() const { return acceptor.local_endpoint().port(); }

    // Returns the started wrapper around an outgoing connection and the peer's end.
    std::pair<std::shared_ptr<QuarnConnectionIO>, TCP::socket> connectedPair() {
        auto io = QuarnConnectionIO::outgoing("127.0.0.1", port(), queue);
        runOn(queue, io->start(10));
        TCP::socket peer(peerContext);
        acceptor.accept(peer);
        return {io, std::move(peer)};
    }

    // The wrapper around the server side of a connection the test opens.
    std::pair<std::shared_ptr<QuarnConnectionIO>, TCP::socket> acceptedPair() {
        TCP::socket client(peerContext);
        client.connect(acceptor.local_endpoint());
        TCP::socket server(runtime.context());
        acceptor.accept(server);
        auto io = QuarnConnectionIO::accepted(std::move(server), queue);
        runOn(queue, io->start(10));
        return {io, std::move(client)};
    }

    // A port on which nothing listens, found by binding and releasing one.
    std::uint16_t closedPort() {
        TCP::acceptor probe(peerContext, TCP::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        return probe.local_endpoint().port();
    }
};

// A loopback listener whose accept queue is full: the system drops further
// connection attempts, so a connect to it neither completes nor is refused.
class StalledListener {
public:
    explicit StalledListener(asio::io_context& context) : acceptor_(context), queued_(context) {
        const TCP::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
        acceptor_.open(endpoint.protocol());
        acceptor_.bind(endpoint);
        acceptor_.listen(0);
        queued_.connect(acceptor_.local_endpoint());
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    TCP::acceptor acceptor_;
    TCP::socket queued_;
};

QuarnIOError::Kind errorKindOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const QuarnIOError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no QuarnIOError thrown";
    return QuarnIOError::Kind::invalidHTTP;
}

// True when the peer sees its connection end (end of stream or reset).
bool peerSeesEnd(TCP::socket& peer) {
    std::array<char, 256> sink{};
    asio::error_code error;
    for (;;) {
        peer.read_some(asio::buffer(sink), error);
        if (error) {
            return true;
        }
    }
}

} // namespace

TEST(QuarnIOError, DescriptionsAreTheUserFacingTexts) {
    EXPECT_STREQ(QuarnIOError::connectionFailed("Connection refused").what(), "Connection failed: Connection refused");
    EXPECT_STREQ(QuarnIOError::invalidHTTP("Empty request line").what(), "Invalid HTTP message: Empty request line");
    EXPECT_STREQ(QuarnIOError::connectionClosed().what(), "Connection closed.");
    EXPECT_STREQ(QuarnIOError::timeout().what(), "Network operation timed out.");
    EXPECT_STREQ(QuarnIOError::payloadTooLarge().what(), "HTTP payload exceeded safety limit.");
}

TEST_F(ConnectionTest, BytesTravelBothWaysAndTheRemoteAddressIsTheHostAlone) {
    auto [io, peer] = connectedPair();
    EXPECT_EQ(io->remoteAddressString(), "127.0.0.1");

    runOn(queue, io->send(platform::bytesFromString("ping")));
    std::array<char, 4> got{};
    asio::read(peer, asio::buffer(got));
    EXPECT_EQ(std::string(got.data(), 4), "ping");

    asio::write(peer, asio::buffer(std::string("pong")));
    std::optional<Bytes> chunk = runOn(queue, io->receiveChunk(1024, 5.0));
    ASSERT_TRUE(chunk);
    EXPECT_EQ(platform::stringFromBytes(*chunk), "pong");
    io->cancel();
}

TEST_F(ConnectionTest, TheRemoteAddressIsWrittenAsTheSystemWritesIt) {
    for (const char* address : {"10.0.0.1", "192.168.100.255", "0.0.0.0", "255.255.255.255", "::1", "fe80::1:2"}) {
        const TCP::endpoint remote(asio::ip::make_address(address), 50'000);
        auto io = QuarnConnectionIO::accepted(TCP::socket(runtime.context()), queue, remote);
        EXPECT_EQ(io->remoteAddressString(), address);
    }
}

TEST_F(ConnectionTest, AcceptedConnectionIsReadyAtOnceEvenWithZeroTimeout) {
    TCP::socket client(peerContext);
    client.connect(acceptor.local_endpoint());
    TCP::socket server(runtime.context());
    acceptor.accept(server);
    auto io = QuarnConnectionIO::accepted(std::move(server), queue);
    EXPECT_NO_THROW(runOn(queue, io->start(0)));
    EXPECT_EQ(io->remoteAddressString(), "127.0.0.1");
    io->cancel();
    EXPECT_TRUE(peerSeesEnd(client));
}

// An address of either family is connected to as it stands.
TEST_F(ConnectionTest, OutgoingConnectsToAnAddressOfEitherFamily) {
    for (const char* address : {"127.0.0.1", "::1"}) {
        TCP::acceptor listener(peerContext);
        asio::error_code error;
        const TCP::endpoint local(asio::ip::make_address(address), 0);
        listener.open(local.protocol(), error);
        if (!error) listener.bind(local, error);
        if (!error) listener.listen(asio::socket_base::max_listen_connections, error);
        if (error) continue; // no loopback of that family on this machine
        auto io = QuarnConnectionIO::outgoing(address, listener.local_endpoint().port(), queue);
        EXPECT_NO_THROW(runOn(queue, io->start(10))) << address;
        TCP::socket peer(peerContext);
        listener.accept(peer);
        EXPECT_EQ(peer.remote_endpoint().address(), asio::ip::make_address(address)) << address;
        io->cancel();
    }
}

TEST_F(ConnectionTest, RefusedConnectFailsAtOnceWithTheSystemsText) {
    auto io = QuarnConnectionIO::outgoing("127.0.0.1", closedPort(), queue);
    try {
        runOn(queue, io->start(20));
        ADD_FAILURE() << "a refused connect started";
    } catch (const QuarnIOError& error) {
        EXPECT_EQ(error.kind(), QuarnIOError::Kind::connectionFailed);
        EXPECT_STREQ(error.what(), "Connection failed: Connection refused");
    }
}

TEST_F(ConnectionTest, ZeroTimeOutFiresAtOnceUnlessReadyCameFirst) {
    // The connect neither completes nor is refused, so ready cannot win the race.
    const StalledListener stalled(peerContext);
    auto io = QuarnConnectionIO::outgoing("127.0.0.1", stalled.port(), queue);
    const auto began = Clock::now();
    EXPECT_EQ(errorKindOf([&] { runOn(queue, io->start(0)); }), QuarnIOError::Kind::timeout);
    EXPECT_LT(Clock::now() - began, std::chrono::seconds(5));
    // After a time-out the connection is cancelled for good.
    EXPECT_EQ(errorKindOf([&] { runOn(queue, io->receiveChunk(16)); }), QuarnIOError::Kind::connectionFailed);
}

TEST_F(ConnectionTest, CancelWhileStartingIsConnectionClosed) {
    const StalledListener stalled(peerContext);
    auto io = QuarnConnectionIO::outgoing("127.0.0.1", stalled.port(), queue);
    auto started = asio::co_spawn(queue, io->start(20), asio::use_future);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    io->cancel();
    ASSERT_EQ(started.wait_for(zentotest::kNetworkWait), std::future_status::ready);
    EXPECT_EQ(errorKindOf([&] { started.get(); }), QuarnIOError::Kind::connectionClosed);
}

TEST_F(ConnectionTest, ReceiveTimeOutCancelsTheConnectionFirst) {
    auto [io, peer] = acceptedPair();
    EXPECT_EQ(errorKindOf([&] { runOn(queue, io->receiveChunk(64, 0.2)); }), QuarnIOError::Kind::timeout);
    EXPECT_TRUE(peerSeesEnd(peer));
}

TEST_F(ConnectionTest, ReceiveWithoutPositiveTimeOutWaitsForData) {
    for (std::optional<double> timeout : {std::optional<double>{}, std::optional<double>{0.0}, std::optional<double>{-1.0}}) {
        auto [io, peer] = acceptedPair();
        auto received = asio::co_spawn(queue, io->receiveChunk(64, timeout), asio::use_future);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(received.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
        asio::write(peer, asio::buffer(std::string("late")));
        ASSERT_EQ(received.wait_for(zentotest::kNetworkWait), std::future_status::ready);
        EXPECT_EQ(platform::stringFromBytes(received.get().value()), "late");
        io->cancel();
    }
}

TEST_F(ConnectionTest, DataThenCloseGivesTheDataThenEndOfStream) {
    {
        auto [io, peer] = acceptedPair();
        asio::write(peer, asio::buffer(std::string("bye")));
        peer.close();
        std::optional<Bytes> first = runOn(queue, io->receiveChunk(64, 5.0));
        ASSERT_TRUE(first);
        EXPECT_EQ(platform::stringFromBytes(*first), "bye");
        EXPECT_FALSE(runOn(queue, io->receiveChunk(64, 5.0)).has_value());
    }
}

TEST_F(ConnectionTest, CancelFailsThePendingReceiveAndEveryLaterOperation) {
    {
        auto [io, peer] = acceptedPair();
        auto received = asio::co_spawn(queue, io->receiveChunk(64), asio::use_future);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        io->cancel();
        ASSERT_EQ(received.wait_for(zentotest::kNetworkWait), std::future_status::ready);
        EXPECT_EQ(errorKindOf([&] { received.get(); }), QuarnIOError::Kind::connectionFailed);
        EXPECT_EQ(errorKindOf([&] { runOn(queue, io->send(platform::bytesFromString("x"))); }),
                  QuarnIOError::Kind::connectionFailed)
           ;
        // Empty data never reaches the connection, so it cannot fail.
        EXPECT_NO_THROW(runOn(queue, io->send(platform::Bytes{})));
        EXPECT_EQ(errorKindOf([&] { runOn(queue, io->start(5)); }), QuarnIOError::Kind::connectionClosed);
    }
}

TEST_F(ConnectionTest, RemoteAddressOfAnUnconnectedConnectionIsLoopback) {
    auto io = QuarnConnectionIO::outgoing("::1", 9, queue);
    EXPECT_EQ(io->remoteAddressString(), "127.0.0.1");
}

TEST_F(ConnectionTest, RelaySendsInitialBytesFirstAndEndsBothSidesWhenOneCloses) {
    // client peer <-> [clientIO  relay  upstreamIO] <-> upstream peer
    auto [clientIO, clientPeer] = acceptedPair();
    auto [upstreamIO, upstreamPeer] = connectedPair();
    asio::write(clientPeer, asio::buffer(std::string("-after")));
    auto relay = asio::co_spawn(queue,
                                QuarnConnectionIO::relayBidirectional(clientIO, upstreamIO, platform::bytesFromString("hello")),
                                asio::use_future);

    std::array<char, 11> forwarded{};
    asio::read(upstreamPeer, asio::buffer(forwarded));
    EXPECT_EQ(std::string(forwarded.data(), forwarded.size()), "hello-after");

    asio::write(upstreamPeer, asio::buffer(std::string("reply")));
    std::array<char, 5> back{};
    asio::read(clientPeer, asio::buffer(back));
    EXPECT_EQ(std::string(back.data(), back.size()), "reply");

    // The client leaves: the upstream is cut off although it could still talk.
    clientPeer.close();
    ASSERT_EQ(relay.wait_for(zentotest::kNetworkWait), std::future_status::ready);
    EXPECT_NO_THROW(relay.get());
    EXPECT_TRUE(peerSeesEnd(upstreamPeer));
}

TEST_F(ConnectionTest, RelayWithoutInitialBytesSendsNothingFirst) {
    auto [clientIO, clientPeer] = acceptedPair();
    auto [upstreamIO, upstreamPeer] = connectedPair();
    auto relay = asio::co_spawn(queue,
                                QuarnConnectionIO::relayBidirectional(clientIO, upstreamIO, Bytes{}), asio::use_future);
    asio::write(clientPeer, asio::buffer(std::string("abc")));
    std::array<char, 3> forwarded{};
    asio::read(upstreamPeer, asio::buffer(forwarded));
    EXPECT_EQ(std::string(forwarded.data(), 3), "abc");

    upstreamPeer.close();
    ASSERT_EQ(relay.wait_for(zentotest::kNetworkWait), std::future_status::ready);
    EXPECT_TRUE(peerSeesEnd(clientPeer));
}

TEST_F(ConnectionTest, ASendFarLargerThanTheSocketBufferArrivesWhole) {
    Bytes large(8 * 1024 * 1024);
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7);
    {
        auto [io, peer] = acceptedPair();
        auto sent = asio::co_spawn(queue, io->send(large), asio::use_future);
        Bytes got(large.size());
        asio::read(peer, asio::buffer(got));
        ASSERT_EQ(sent.wait_for(zentotest::kNetworkWait), std::future_status::ready);
        EXPECT_NO_THROW(sent.get());
        EXPECT_EQ(got, large);
    }
}

// Both ends of a TLS connection at once, each far more than the socket
// buffers hold, so each side's writes wait for room while its reads go on;
// a peer that then leaves without a close alert has ended all the same.
TEST_F(ConnectionTest, TLSCarriesLargeStreamsBothWaysAtOnceAndSeesAnUnannouncedEnd) {
    zentotest::TempDir dir;
    const auto made = zentotest::runProgram(
        "openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", (dir / "key.pem").string(), "-out", (dir / "cert.pem").string(), "-subj",
                    "/CN=tls.test", "-days", "1"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const auto identity = platform::TLSIdentity::fromPEMFiles(dir / "key.pem", dir / "cert.pem");
    ASSERT_TRUE(identity);
    platform::TLSServerOptions serverOptions("http/1.1");
    const platform::TLSClientOptions clientOptions("http/1.1", {},
                                                   platform::TLSClientOptions::PeerCheck::none);

    auto client = QuarnConnectionIO::outgoing("127.0.0.1", port(), queue);
    runOn(queue, client->start(10));
    TCP::socket accepted(runtime.context());
    acceptor.accept(accepted);
    auto server = QuarnConnectionIO::accepted(std::move(accepted), queue);
    runOn(queue, server->start(10));
    auto serverSide =
        asio::co_spawn(queue, server->startTLS(serverOptions.context(), *identity, {}, 10), asio::use_future);
    const std::string peerName = "tls.test";
    auto clientSide = asio::co_spawn(queue, client->startTLS(clientOptions, peerName, 10), asio::use_future);
    ASSERT_EQ(serverSide.wait_for(zentotest::kNetworkWait), std::future_status::ready);
    ASSERT_EQ(clientSide.wait_for(zentotest::kNetworkWait), std::future_status::ready);
    ASSERT_NO_THROW(serverSide.get());
    ASSERT_NO_THROW(clientSide.get());

    const auto pattern = [](std::size_t size, unsigned step) {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * step);
        return bytes;
    };
    const Bytes down = pattern(6 * 1024 * 1024 + 5, 7);
    const Bytes up = pattern(5 * 1024 * 1024 + 3, 13);
    const auto receiveAll = [](std::shared_ptr<QuarnConnectionIO> from,
                               std::size_t size) -> asio::awaitable<Bytes> {
        Bytes got;
        while (got.size() < size) {
            auto chunk = co_await from->receiveChunk(65536, 10.0);
            if (!chunk) break;
            got.insert(got.end(), chunk->begin(), chunk->end());
        }
        co_return got;
    };
    auto sentDown = asio::co_spawn(queue, server->send(down), asio::use_future);
    auto sentUp = asio::co_spawn(queue, client->send(up), asio::use_future);
    auto gotDown = asio::co_spawn(queue, receiveAll(client, down.size()), asio::use_future);
    auto gotUp = asio::co_spawn(queue, receiveAll(server, up.size()), asio::use_future);
    for (auto* pending : {&sentDown, &sentUp}) {
        ASSERT_EQ(pending->wait_for(zentotest::kNetworkWait), std::future_status::ready);
        EXPECT_NO_THROW(pending->get());
    }
    ASSERT_EQ(gotDown.wait_for(zentotest::kNetworkWait), std::future_status::ready);
    ASSERT_EQ(gotUp.wait_for(zentotest::kNetworkWait), std::future_status::ready);
    EXPECT_TRUE(gotDown.get() == down);
    EXPECT_TRUE(gotUp.get() == up);

    client->cancel();
    EXPECT_EQ(runOn(queue, server->receiveChunk(64, 10.0)), std::nullopt);
}

TEST_F(ConnectionTest, EachReceiveGetsItsWholeTimeOutAndRunningOutCancels) {
    auto [io, peer] = acceptedPair();
    asio::write(peer, asio::buffer(std::string("a")));
    EXPECT_EQ(platform::stringFromBytes(runOn(queue, io->receiveChunk(64, 3.0)).value()), "a");
    // The time-out armed for the first receive runs out while the second one
    // waits, which still has time left: it must go on waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto secondStarted = Clock::now();
    auto second = asio::co_spawn(queue, io->receiveChunk(64, 3.0), asio::use_future);
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    asio::write(peer, asio::buffer(std::string("b")));
    ASSERT_EQ(second.wait_for(zentotest::kNetworkWait), std::future_status::ready);
    if (Clock::now() - secondStarted < std::chrono::seconds(3)) {
        EXPECT_EQ(platform::stringFromBytes(second.get().value()), "b");
    }

    EXPECT_EQ(errorKindOf([&] { runOn(queue, io->receiveChunk(64, 0.2)); }), QuarnIOError::Kind::timeout);
    EXPECT_TRUE(peerSeesEnd(peer));
}
