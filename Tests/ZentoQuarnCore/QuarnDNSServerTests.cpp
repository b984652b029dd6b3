#include "ZentoQuarnCore/Engine/QuarnDNSServer.hpp"

#include "Support/TestSupport.hpp"
#include "ZentoQuarnCore/Engine/QuarnDNSWireCodec.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>
#include <thread>

using platform::Bytes;
using zentoquarn::DNSQueryRecord;
using zentoquarn::QuarnDNSRecordType;
using zentoquarn::QuarnDNSRuntimeStatus;
using zentoquarn::QuarnDNSServer;
using Codec = zentoquarn::QuarnDNSWireCodec;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWait = std::chrono::seconds(20);
// How long a test waits to be sure that no reply is coming.
constexpr auto kSilence = std::chrono::milliseconds(400);

struct DigAnswer {
    std::string status;                // NOERROR, NXDOMAIN, FORMERR
    std::vector<std::string> answers;  // the answer section's data fields
    bool authoritative = false;
};

DigAnswer dig(std::uint16_t port, const std::string& name, const std::string& type, bool tcp) {
    std::vector<std::string> args = {"@127.0.0.1", "-p", std::to_string(port), name, type,
                                     "+noall", "+comments", "+answer", "+tries=1", "+time=10"};
    if (tcp) {
        args.push_back("+tcp");
    }
    const auto result = zentotest::runProgram("dig", args);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    DigAnswer answer;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        if (const auto at = line.find("status: "); at != std::string::npos) {
            answer.status = line.substr(at + 8, line.find(',', at) - at - 8);
        }
        if (line.find("flags:") != std::string::npos && line.find(" aa") != std::string::npos) {
            answer.authoritative = true;
        }
        if (!line.empty() && line[0] != ';') {
            answer.answers.push_back(line.substr(line.find_last_of(" \t") + 1));
        }
    }
    return answer;
}

// Waits up to `wait` for the reply; tests that expect none pass kSilence.
std::optional<Bytes> udpExchange(std::uint16_t port, const Bytes& datagram, Clock::duration wait = kWait) {
    asio::io_context io;
    asio::ip::udp::socket socket(io, asio::ip::udp::endpoint(asio::ip::udp::v4(), 0));
    socket.send_to(asio::buffer(datagram), asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    Bytes buffer(65536);
    std::optional<Bytes> reply;
    asio::ip::udp::endpoint from;
    socket.async_receive_from(asio::buffer(buffer), from, [&](const asio::error_code& error, std::size_t size) {
        if (!error) {
            buffer.resize(size);
            reply = buffer;
        }
    });
    io.run_for(wait);
    return reply;
}

struct TCPExchange {
    Bytes received;         // everything until the server closed
    bool closedByServer = false;
};

// Sends `bytes` and reads until the server closes the connection (or `limit` passes).
TCPExchange tcpExchange(std::uint16_t port, const Bytes& bytes, Clock::duration limit = kWait) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    asio::write(socket, asio::buffer(bytes));
    TCPExchange exchange;
    Bytes chunk(4096);
    std::function<void()> readMore = [&] {
        socket.async_read_some(asio::buffer(chunk), [&](const asio::error_code& error, std::size_t size) {
            exchange.received.insert(exchange.received.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(size));
            if (error) {
                exchange.closedByServer = true;
                return;
            }
            readMore();
        });
    };
    readMore();
    io.run_for(limit);
    return exchange;
}

Bytes framed(const Bytes& message) {
    // Sized first, not grown from a two-byte list: GCC 12 warns falsely of a copy out of bounds there.
    Bytes out;
    out.reserve(message.size() + 2);
    out.push_back(static_cast<std::uint8_t>(message.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(message.size()));
    out.insert(out.end(), message.begin(), message.end());
    return out;
}

Bytes query(const std::string& name, QuarnDNSRecordType type = QuarnDNSRecordType::a) {
    return Codec::buildQuery(name, type, 0x4242);
}

// A responder on a free loopback port with callbacks that log what they see.
class DNSServerTest : public ::testing::Test {
protected:
    struct Event {
        std::optional<DNSQueryRecord> query;
        std::optional<QuarnDNSRuntimeStatus> status;
    };

    void SetUp() override {
        server.setCallbacks(
            [this](const DNSQueryRecord& record) { log(Event{record, std::nullopt}); },
            [this](const QuarnDNSRuntimeStatus& status) { log(Event{std::nullopt, status}); });
    }

    std::uint16_t startOnFreePort() {
        server.start(0);
        const auto status = server.currentStatus();
        EXPECT_TRUE(status.isRunning && status.udpActive && status.tcpActive) << status.lastError.value_or("");
        return status.listeningPort;
    }

    void log(Event event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }

    std::vector<Event> eventsSnapshot() {
        std::lock_guard lock(mutex);
        return events;
    }

    std::vector<DNSQueryRecord> queries() {
        std::vector<DNSQueryRecord> found;
        for (const auto& event : eventsSnapshot()) {
            if (event.query) {
                found.push_back(*event.query);
            }
        }
        return found;
    }

    void clearEvents() {
        std::lock_guard lock(mutex);
        events.clear();
    }

    std::mutex mutex;
    std::vector<Event> events;
    QuarnDNSServer server{{"test"}};
};

} // namespace

TEST_F(DNSServerTest, AnswersDigOverUDPAndTCPOnOnePort) {
    const std::uint16_t port = startOnFreePort();
    struct Case {
        std::string name, type, status;
        std::vector<std::string> answers;
    };
    const std::vector<Case> cases = {
        {"shop.test", "A", "NOERROR", {"127.0.0.1"}},
        {"deep.blog.test", "AAAA", "NOERROR", {"::1"}},
        {"Shop.TEST", "A", "NOERROR", {"127.0.0.1"}},
        {"test", "ANY", "NOERROR", {"127.0.0.1", "::1"}},
        {"shop.test", "TXT", "NOERROR", {}},
        {"shop.test", "MX", "NOERROR", {}},
        {"example.com", "A", "NXDOMAIN", {}},
        {"shoptest", "A", "NXDOMAIN", {}},
    };
    for (bool tcp : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + " " + c.type + (tcp ? " over TCP" : " over UDP"));
            const DigAnswer answer = dig(port, c.name, c.type, tcp);
            EXPECT_EQ(answer.status, c.status);
            EXPECT_EQ(answer.answers, c.answers);
            EXPECT_TRUE(answer.authoritative);
        }
    }
    EXPECT_EQ(server.currentStatus().queryCount, static_cast<std::int64_t>(2 * cases.size()));
}

TEST_F(DNSServerTest, ReportsEachQueryThenTheCountedStatus) {
    const std::uint16_t port = startOnFreePort();
    clearEvents();
    ASSERT_TRUE(udpExchange(port, query("api.shop.test")));

    const auto logged = eventsSnapshot();
    ASSERT_EQ(logged.size(), 2u);
    ASSERT_TRUE(logged[0].query);
    const DNSQueryRecord& record = *logged[0].query;
    EXPECT_EQ(record.domain, "api.shop.test");
    EXPECT_EQ(record.recordType, "A");
    EXPECT_EQ(record.answer, "127.0.0.1");
    EXPECT_TRUE(record.matchedLocalTLD);
    EXPECT_GE(record.latencyMs, 0.05);
    EXPECT_TRUE(record.clientAddress.starts_with("127.0.0.1:")) << record.clientAddress;
    ASSERT_TRUE(logged[1].status);
    EXPECT_EQ(logged[1].status->queryCount, 1);

    ASSERT_TRUE(udpExchange(port, query("other.example")));
    EXPECT_NE(queries().at(1).id, record.id);
    EXPECT_FALSE(queries().at(1).matchedLocalTLD);
}

TEST_F(DNSServerTest, ReconfiguredTLDsApplyToTheNextQuery) {
    const std::uint16_t port = startOnFreePort();
    server.updateConfiguredTLDs({"dev", "Local."});
    EXPECT_EQ(dig(port, "shop.test", "A", false).status, "NXDOMAIN");
    EXPECT_EQ(dig(port, "app.dev", "A", false).answers, std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(dig(port, "app.local", "A", true).answers, std::vector<std::string>{"127.0.0.1"});

    server.updateConfiguredTLDs({});
    EXPECT_EQ(dig(port, "shop.test", "A", false).answers, std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(dig(port, "app.dev", "A", false).status, "NXDOMAIN");
}

TEST(DNSServer, EmptyTLDListAtConstructionAnswersNothing) {
    QuarnDNSServer server({});
    server.start(0);
    EXPECT_EQ(dig(server.currentStatus().listeningPort, "shop.test", "A", false).status, "NXDOMAIN");
}

TEST_F(DNSServerTest, MalformedDatagrams) {
    const std::uint16_t port = startOnFreePort();
    clearEvents();

    // Too short for a header: dropped, not counted.
    EXPECT_FALSE(udpExchange(port, Bytes(11, 0x00), kSilence));
    EXPECT_EQ(server.currentStatus().queryCount, 0);

    // A header without a question: FORMERR, counted and reported.
    const auto reply = udpExchange(port, Bytes{0x12, 0x34, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (Bytes{0x12, 0x34, 0x85, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(server.currentStatus().queryCount, 1);
    ASSERT_EQ(queries().size(), 1u);
    EXPECT_EQ(queries()[0].domain, "<malformed>");
    EXPECT_EQ(queries()[0].recordType, "?");
    EXPECT_EQ(queries()[0].answer, "FORMERR");

    // Every datagram from the same client socket is answered, not only the first.
    asio::io_context io;
    asio::ip::udp::socket client(io, asio::ip::udp::endpoint(asio::ip::udp::v4(), 0));
    const asio::ip::udp::endpoint target(asio::ip::make_address("127.0.0.1"), port);
    Bytes buffer(512);
    for (int i = 0; i < 3; ++i) {
        client.send_to(asio::buffer(query("again.test")), target);
        EXPECT_GT(client.receive(asio::buffer(buffer)), 12u);
    }
}

// Datagrams that queue up while the responder is busy are taken and answered
// together: each query is answered once, to the socket that sent it, and the
// datagrams among them that get no reply take no other datagram's reply.
TEST_F(DNSServerTest, AQueuedBurstIsAnsweredQueryByQueryToEachSender) {
    const std::uint16_t port = startOnFreePort();
    clearEvents();
    constexpr int kClients = 3;
    constexpr int kQueriesEach = 40;
    asio::io_context io;
    const asio::ip::udp::endpoint target(asio::ip::make_address("127.0.0.1"), port);
    std::vector<asio::ip::udp::socket> clients;
    for (int c = 0; c < kClients; ++c) clients.emplace_back(io, asio::ip::udp::endpoint(asio::ip::udp::v4(), 0));

    // The name client `client` asks for in its query `query`, appended in
    // order: GCC 12 warns inside libstdc++ when a literal is put in front of
    // a temporary string.
    const auto nameOf = [](int client, int query) {
        std::string name = "c";
        name += std::to_string(client);
        name += 'q';
        name += std::to_string(query);
        name += ".test";
        return name;
    };

    // Sent in turn from every client before any reply is read, with a
    // datagram too short to be a query and a response between the queries.
    for (int i = 0; i < kQueriesEach; ++i) {
        for (int c = 0; c < kClients; ++c) {
            const auto id = static_cast<std::uint16_t>(c * 1000 + i);
            const std::string name = nameOf(c, i);
            clients[c].send_to(asio::buffer(Codec::buildQuery(name, QuarnDNSRecordType::a, id)), target);
            if (i % 10 == 0) {
                clients[c].send_to(asio::buffer(Bytes(5, 0x00)), target);
                Bytes response = Codec::buildQuery("ignored.test", QuarnDNSRecordType::a, 0x7777);
                response[2] |= 0x80;
                clients[c].send_to(asio::buffer(response), target);
            }
        }
    }

    Bytes buffer(512);
    for (int c = 0; c < kClients; ++c) {
        std::set<std::uint16_t> ids;
        for (int i = 0; i < kQueriesEach; ++i) {
            std::size_t size = 0;
            clients[c].async_receive(asio::buffer(buffer), [&](const asio::error_code& error, std::size_t got) {
                if (!error) size = got;
            });
            io.restart();
            io.run_for(kWait);
            ASSERT_GE(size, Codec::headerLength) << "client " << c << " got " << i << " replies";
            const Bytes reply(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
            const auto id = static_cast<std::uint16_t>(reply[0] << 8 | reply[1]);
            EXPECT_EQ(id / 1000, c) << "a reply went to another client";
            ids.insert(id);
            EXPECT_EQ(Codec::extractFirstIPv4Answer(reply), "127.0.0.1");
            const zentoquarn::QuarnDNSPacket packet = Codec::decode(reply);
            const auto* question = packet.primaryQuestion();
            ASSERT_NE(question, nullptr);
            EXPECT_EQ(question->name, nameOf(c, id % 1000));
        }
        EXPECT_EQ(ids.size(), static_cast<std::size_t>(kQueriesEach)) << "client " << c;
    }
    EXPECT_EQ(server.currentStatus().queryCount, kClients * kQueriesEach);
}

TEST_F(DNSServerTest, TCPFramingBounds) {
    const std::uint16_t port = startOnFreePort();

    // Announced lengths out of bounds: closed without a reply.
    for (std::size_t announced : {11u, 4097u}) {
        Bytes message(announced, 0);
        const auto exchange = tcpExchange(port, framed(message));
        EXPECT_TRUE(exchange.closedByServer) << announced;
        EXPECT_TRUE(exchange.received.empty()) << announced;
    }

    // The largest query allowed is answered.
    Bytes largest = query("big.test");
    largest.resize(4096, 0);
    const auto answered = tcpExchange(port, framed(largest));
    ASSERT_GT(answered.received.size(), 2u);
    const Bytes reply(answered.received.begin() + 2, answered.received.end());
    EXPECT_EQ((answered.received[0] << 8 | answered.received[1]), static_cast<int>(reply.size()));
    EXPECT_EQ(Codec::extractFirstIPv4Answer(reply), "127.0.0.1");

}

// RFC 7766: a client may send several queries on one connection without
// waiting; each is answered, in order, until the client goes quiet. A
// response among them (QR set) is not a question and gets no answer.
TEST_F(DNSServerTest, PipelinedTCPQueriesAreAllAnsweredAndResponsesIgnored) {
    const std::uint16_t port = startOnFreePort();
    Bytes reflected = query("reflected.test");
    reflected[2] |= 0x80;
    Bytes pipelined;
    for (const Bytes& message : {query("one.test"), reflected, query("two.example")}) {
        const Bytes frame = framed(message);
        pipelined.insert(pipelined.end(), frame.begin(), frame.end());
    }
    const auto exchange = tcpExchange(port, pipelined, QuarnDNSServer::tcpExchangeTimeout + kWait);
    EXPECT_TRUE(exchange.closedByServer);
    std::vector<std::string> answered;
    for (std::size_t at = 0; at + 2 <= exchange.received.size();) {
        const std::size_t length = exchange.received[at] << 8 | exchange.received[at + 1];
        ASSERT_LE(at + 2 + length, exchange.received.size());
        const Bytes reply(exchange.received.begin() + static_cast<std::ptrdiff_t>(at + 2),
                          exchange.received.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
        answered.push_back(Codec::decode(reply).primaryQuestion()->name);
        at += 2 + length;
    }
    EXPECT_EQ(answered, (std::vector<std::string>{"one.test", "two.example"}));
    EXPECT_EQ(server.currentStatus().queryCount, 2);

    // Over UDP a response gets no answer either, and is not counted.
    EXPECT_FALSE(udpExchange(port, reflected, kSilence));
    EXPECT_EQ(server.currentStatus().queryCount, 2);

    // dig keeping one connection open for several names.
    const auto result = zentotest::runProgram(
        "dig", {"@127.0.0.1", "-p", std::to_string(port), "+tcp", "+keepopen", "+short", "+tries=1", "+time=10",
                "a.test", "b.test", "c.test"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "127.0.0.1\n127.0.0.1\n127.0.0.1\n");
}

TEST_F(DNSServerTest, IdleTCPClientIsDisconnected) {
    const std::uint16_t port = startOnFreePort();
    const auto began = Clock::now();
    // Half a length prefix, then nothing.
    const auto exchange = tcpExchange(port, Bytes{0x00}, QuarnDNSServer::tcpExchangeTimeout + kWait);
    EXPECT_TRUE(exchange.closedByServer);
    EXPECT_TRUE(exchange.received.empty());
    EXPECT_GE(Clock::now() - began, QuarnDNSServer::tcpExchangeTimeout - std::chrono::milliseconds(100));
    EXPECT_EQ(server.currentStatus().queryCount, 0);
}

TEST_F(DNSServerTest, PortTakenByAnotherProgram) {
    asio::io_context io;
    const auto loopback = asio::ip::make_address("127.0.0.1");
    // Other tests running at the same time hold ports too, so each case
    // takes a port whose other-transport twin is free.
    // A plain TCP listener without address reuse holds the port; its UDP twin is free.
    std::optional<asio::ip::tcp::acceptor> holder;
    for (;;) {
        holder.emplace(io, asio::ip::tcp::endpoint(loopback, 0), false);
        asio::error_code error;
        asio::ip::udp::socket probe(io, asio::ip::udp::v4());
        probe.bind({loopback, holder->local_endpoint().port()}, error);
        if (!error) break;
    }
    const std::uint16_t taken = holder->local_endpoint().port();

    server.start(taken);
    auto status = server.currentStatus();
    EXPECT_TRUE(status.udpActive);
    EXPECT_FALSE(status.tcpActive);
    EXPECT_TRUE(status.isRunning);
    EXPECT_EQ(status.listeningPort, taken);
    EXPECT_EQ(status.lastError, "DNS Port " + std::to_string(taken) + ": Address already in use");
    // The UDP listener serves all the same.
    EXPECT_EQ(dig(taken, "shop.test", "A", false).answers, std::vector<std::string>{"127.0.0.1"});

    // And the other way round: UDP held, its TCP twin free.
    std::optional<asio::ip::udp::socket> udpHolder;
    for (;;) {
        udpHolder.emplace(io, asio::ip::udp::endpoint(loopback, 0));
        asio::error_code error;
        asio::ip::tcp::acceptor probe(io, asio::ip::tcp::v4());
        probe.bind({loopback, udpHolder->local_endpoint().port()}, error);
        if (!error) break;
    }
    server.start(udpHolder->local_endpoint().port());
    status = server.currentStatus();
    EXPECT_FALSE(status.udpActive);
    EXPECT_TRUE(status.tcpActive);
    EXPECT_TRUE(status.isRunning);
}

TEST_F(DNSServerTest, ASecondResponderCannotShareThePort) {
    const std::uint16_t port = startOnFreePort();
    QuarnDNSServer second{{}};
    second.start(port);
    const auto status = second.currentStatus();
    EXPECT_FALSE(status.udpActive);
    EXPECT_FALSE(status.tcpActive);
    EXPECT_EQ(status.lastError, "DNS Port " + std::to_string(port) + ": Address already in use");
    // The first one still answers (the second knows no TLD, so it could not).
    EXPECT_EQ(dig(port, "shop.test", "A", false).answers, std::vector<std::string>{"127.0.0.1"});
}

// Several workers read the port's one socket: every query of clients on many
// source ports gets its answer, and no other program can join the port, over
// UDP or TCP, not even one that asks to share it (SO_REUSEPORT) and would
// then take some of the queries.
TEST(DNSServer, AnswersFromSeveralReadersOfAPortNoOtherProgramJoins) {
    constexpr unsigned kReaders = 4;
    constexpr int kQueries = 200;
    QuarnDNSServer server{{"test"}, kReaders};
    server.start(0);
    const auto status = server.currentStatus();
    ASSERT_TRUE(status.udpActive && status.tcpActive) << status.lastError.value_or("");
    const std::uint16_t port = status.listeningPort;
    EXPECT_EQ(server.udpAnswersByReader(), std::vector<std::uint64_t>(kReaders, 0));

    std::vector<int> strangers;
    for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
        const int stranger = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
        ASSERT_GE(stranger, 0);
        strangers.push_back(stranger);
        const int on = 1;
        ASSERT_EQ(::setsockopt(stranger, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on), 0);
        sockaddr_in address = zentotest::loopbackAddress(port);
        const int bound = ::bind(stranger, reinterpret_cast<sockaddr*>(&address), sizeof address);
        const int failure = errno;
        EXPECT_NE(bound, 0) << (type == SOCK_DGRAM ? "UDP" : "TCP") << ": a stranger joined the port";
        if (bound != 0) {
            EXPECT_EQ(failure, EADDRINUSE);
        }
        if (bound == 0 && type == SOCK_STREAM) ::listen(stranger, 16);
    }

    for (int i = 0; i < kQueries; ++i) {
        // A new client socket each time: a new source port.
        const std::string name = "site" + std::to_string(i) + ".test";
        const auto reply = udpExchange(port, query(name));
        ASSERT_TRUE(reply) << name;
        EXPECT_EQ(Codec::extractFirstIPv4Answer(*reply), "127.0.0.1") << name;
    }
    for (const int stranger : strangers) ::close(stranger);
    const auto counts = server.udpAnswersByReader();
    ASSERT_EQ(counts.size(), kReaders);
    std::uint64_t total = 0;
    for (const std::uint64_t count : counts) total += count;
    EXPECT_EQ(total, static_cast<std::uint64_t>(kQueries));
    EXPECT_EQ(server.currentStatus().queryCount, kQueries);
    EXPECT_EQ(dig(port, "shop.test", "A", true).answers, std::vector<std::string>{"127.0.0.1"});

    {
        QuarnDNSServer second{{}, kReaders};
        second.start(port);
        EXPECT_FALSE(second.currentStatus().udpActive);
        EXPECT_TRUE(second.udpAnswersByReader().empty());
    }

    // Stopped, it frees the port for a responder of one reader.
    server.stop();
    EXPECT_TRUE(server.udpAnswersByReader().empty());
    QuarnDNSServer single{{"test"}, 1};
    single.start(port);
    EXPECT_TRUE(single.currentStatus().udpActive);
    EXPECT_EQ(single.udpAnswersByReader().size(), 1u);
}

TEST_F(DNSServerTest, StopKeepsCountAndPortAndReportsOnce) {
    const std::uint16_t port = startOnFreePort();
    ASSERT_TRUE(udpExchange(port, query("shop.test")));
    clearEvents();

    server.stop();
    const auto logged = eventsSnapshot();
    ASSERT_EQ(logged.size(), 1u);
    ASSERT_TRUE(logged[0].status);
    QuarnDNSRuntimeStatus expected;
    expected.listeningPort = port;
    expected.queryCount = 1;
    EXPECT_EQ(*logged[0].status, expected);
    EXPECT_EQ(server.currentStatus(), expected);
    EXPECT_FALSE(udpExchange(port, query("shop.test"), kSilence));

    // The port is free again at once, and a restart keeps counting.
    server.start(port);
    EXPECT_TRUE(server.currentStatus().isRunning);
    ASSERT_TRUE(udpExchange(port, query("shop.test")));
    EXPECT_EQ(server.currentStatus().queryCount, 2);
}

TEST_F(DNSServerTest, StopFromInsideACallbackDoesNotHang) {
    const std::uint16_t port = startOnFreePort();
    std::atomic<int> calls{0};
    server.setCallbacks(
        [&](const DNSQueryRecord&) {
            ++calls;
            server.stop();
        },
        nullptr);
    // The stopped listener sends no reply; what matters is that it stops.
    udpExchange(port, query("shop.test"), kSilence);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(server.currentStatus().isRunning);
}
