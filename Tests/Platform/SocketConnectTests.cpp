#include "Platform/SocketConnect.hpp"

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/read.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>

#include <array>
#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace {

using asio::ip::tcp;

bool descriptorFlag(int descriptor, int command, int flag) { return (::fcntl(descriptor, command) & flag) != 0; }

struct Listener {
    asio::io_context context;
    tcp::acceptor acceptor{context, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
    tcp::endpoint endpoint() const { return acceptor.local_endpoint(); }
};

// A connection taken from the listener is non-blocking and close-on-exec
// from the start, asio knows it as non-blocking, and the peer's address
// comes with it; with nothing waiting the call says so instead of blocking.
TEST(SocketConnect, AcceptedConnectionsAreNonBlockingAndNeverInherited) {
    Listener listener;
    tcp::socket taken(listener.context);
    tcp::endpoint peer;
    EXPECT_EQ(platform::acceptNonBlocking(listener.acceptor, taken, peer), std::errc::operation_would_block);
    EXPECT_FALSE(taken.is_open());

    tcp::socket client(listener.context);
    client.connect(listener.endpoint());
    std::error_code error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        error = platform::acceptNonBlocking(listener.acceptor, taken, peer);
        if (error != std::errc::operation_would_block) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(error) << error.message();
    EXPECT_TRUE(descriptorFlag(taken.native_handle(), F_GETFL, O_NONBLOCK));
    EXPECT_TRUE(descriptorFlag(taken.native_handle(), F_GETFD, FD_CLOEXEC));
    EXPECT_TRUE(taken.non_blocking());
    EXPECT_EQ(peer, client.local_endpoint());

    tcp::socket opened(listener.context);
    ASSERT_FALSE(platform::openNonBlocking(opened, tcp::v4()));
    EXPECT_TRUE(descriptorFlag(opened.native_handle(), F_GETFL, O_NONBLOCK));
    EXPECT_TRUE(descriptorFlag(opened.native_handle(), F_GETFD, FD_CLOEXEC));
    EXPECT_TRUE(opened.non_blocking());
}

// Closing such a socket leaves nothing behind in the event queue: the next
// connection, which gets the same descriptor number, waits and reads through
// it as the first did, and an outgoing socket connects and talks.
TEST(SocketConnect, ASocketTakenAfterAnotherClosedIsServedAsTheFirst) {
    Listener listener;
    // The connect keeps a reference to its target while it waits.
    const tcp::endpoint target = listener.endpoint();
    int firstDescriptor = -1;
    for (int round = 0; round < 3; ++round) {
        tcp::socket client(listener.context);
        ASSERT_FALSE(platform::openNonBlocking(client, tcp::v4()));
        auto connected = asio::co_spawn(listener.context, platform::connectSocket(client, target),
                                        asio::use_future);
        tcp::socket taken(listener.context);
        tcp::endpoint peer;
        std::error_code error = std::make_error_code(std::errc::operation_would_block);
        while (error == std::errc::operation_would_block) {
            listener.context.restart();
            listener.context.run_for(std::chrono::milliseconds(10));
            error = platform::acceptNonBlocking(listener.acceptor, taken, peer);
        }
        ASSERT_FALSE(error) << error.message();
        if (round == 0) firstDescriptor = taken.native_handle();
        EXPECT_EQ(taken.native_handle(), firstDescriptor);

        // The read is queued before anything arrives, so it waits in the event queue.
        std::array<char, 5> received{};
        std::error_code readError;
        asio::async_read(taken, asio::buffer(received), [&](std::error_code e, std::size_t) { readError = e; });
        listener.context.restart();
        listener.context.run_for(std::chrono::milliseconds(20));
        while (connected.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            listener.context.restart();
            listener.context.run_for(std::chrono::milliseconds(10));
        }
        ASSERT_FALSE(connected.get());
        asio::write(client, asio::buffer(std::string("hello")));
        listener.context.restart();
        listener.context.run_for(std::chrono::seconds(2));
        EXPECT_FALSE(readError);
        EXPECT_EQ(std::string(received.data(), received.size()), "hello");
        taken.close();
    }
}

} // namespace

namespace {

// A connect over loopback has its answer by the time the call returns: an
// accepted one and a refused one are both told apart as they are, and the
// refusal carries the system's error.
TEST(SocketConnect, ALoopbackConnectReportsAcceptanceAndRefusal) {
    Listener listener;
    tcp::endpoint closed;
    {
        Listener gone;
        closed = gone.endpoint();
    }
    struct Case {
        tcp::endpoint target;
        std::error_code expected;
    };
    for (const Case& each : {Case{listener.endpoint(), {}}, Case{closed, std::error_code(ECONNREFUSED, std::system_category())}}) {
        tcp::socket client(listener.context);
        ASSERT_FALSE(platform::openNonBlocking(client, tcp::v4()));
        auto connected =
            asio::co_spawn(listener.context, platform::connectSocket(client, each.target), asio::use_future);
        while (connected.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            listener.context.restart();
            listener.context.run_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(connected.get(), each.expected) << each.target;
    }
}

} // namespace
