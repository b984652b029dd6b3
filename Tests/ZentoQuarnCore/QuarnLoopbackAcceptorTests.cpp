#include "ZentoQuarnCore/Engine/QuarnLoopbackAcceptor.hpp"

#include "Platform/ServerRuntime.hpp"

#include <asio/io_context.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <vector>

using zentoquarn::QuarnLoopbackAcceptor;

namespace {

constexpr auto kWait = std::chrono::seconds(30);
const asio::ip::address kIPv4 = asio::ip::address_v4::loopback();
const asio::ip::address kIPv6 = asio::ip::address_v6::loopback();

// The sockets an acceptor hands over, collected on the test's side.
class Handovers {
public:
    QuarnLoopbackAcceptor::ConnectionHandler handler() {
        return [this](asio::ip::tcp::socket socket) {
            std::lock_guard guard(lock_);
            sockets_.push_back(std::move(socket));
            changed_.notify_all();
        };
    }
    asio::ip::tcp::socket next() {
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, kWait, [&] { return !sockets_.empty(); });
        if (sockets_.empty()) throw std::runtime_error("no connection was handed over");
        asio::ip::tcp::socket socket = std::move(sockets_.front());
        sockets_.erase(sockets_.begin());
        return socket;
    }
    std::size_t count() {
        std::lock_guard guard(lock_);
        return sockets_.size();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<asio::ip::tcp::socket> sockets_;
};

bool hasIPv6Loopback() {
    asio::io_context io;
    asio::ip::tcp::acceptor probe(io);
    asio::error_code error;
    probe.open(asio::ip::tcp::v6(), error);
    if (!error) probe.bind({kIPv6, 0}, error);
    return !error;
}

} // namespace

TEST(LoopbackAcceptor, BindsAtOnceAndHandsEachConnectionToTheChosenContext) {
    // The worker outlives the listener's runtime: an accept still queued there
    // when it stops holds a socket of the worker's context.
    platform::ServerRuntime worker("acceptor-worker", 1);
    platform::ServerRuntime runtime("acceptor-test", 2);
    for (const bool chooses : {false, true}) {
        QuarnLoopbackAcceptor acceptor(runtime.makeStrand(), kIPv4, 0);
        ASSERT_NE(acceptor.port(), 0);
        Handovers handovers;
        QuarnLoopbackAcceptor::ContextChooser chooser;
        if (chooses) chooser = [&]() -> asio::io_context& { return worker.context(); };
        acceptor.start(handovers.handler(), {}, chooser);

        asio::io_context io;
        asio::ip::tcp::socket client(io);
        client.connect({kIPv4, acceptor.port()});
        asio::ip::tcp::socket accepted = handovers.next();
        EXPECT_EQ(accepted.remote_endpoint().port(), client.local_endpoint().port());
        asio::ip::tcp::no_delay noDelay;
        accepted.get_option(noDelay);
        EXPECT_TRUE(noDelay.value());
        if (chooses) {
            EXPECT_TRUE(accepted.get_executor() == asio::any_io_executor(worker.context().get_executor()));
        }
        acceptor.close();
    }
}

TEST(LoopbackAcceptor, ATakenPortThrowsAndTheIPv6TwinLeavesTheIPv4PortAlone) {
    platform::ServerRuntime runtime("acceptor-test", 1);
    QuarnLoopbackAcceptor first(runtime.makeStrand(), kIPv4, 0);
    EXPECT_THROW(QuarnLoopbackAcceptor(runtime.makeStrand(), kIPv4, first.port()), std::system_error);
    if (hasIPv6Loopback()) {
        QuarnLoopbackAcceptor twin(runtime.makeStrand(), kIPv6, first.port());
        EXPECT_EQ(twin.port(), first.port());
    }
}

TEST(LoopbackAcceptor, CloseReleasesThePortBeforeItReturnsAndHandsOverNothingMore) {
    platform::ServerRuntime runtime("acceptor-test", 2);
    Handovers handovers;
    auto acceptor = std::make_unique<QuarnLoopbackAcceptor>(runtime.makeStrand(), kIPv4, 0);
    const std::uint16_t port = acceptor->port();
    acceptor->start(handovers.handler(), [](const std::string&) { ADD_FAILURE() << "a close is no failure"; });
    acceptor->close();
    // The port can be bound again at once.
    EXPECT_NO_THROW(QuarnLoopbackAcceptor(runtime.makeStrand(), kIPv4, port));
    asio::io_context io;
    asio::ip::tcp::socket client(io);
    asio::error_code refused;
    client.connect({kIPv4, port}, refused);
    EXPECT_TRUE(refused);
    EXPECT_EQ(handovers.count(), 0u);
}
