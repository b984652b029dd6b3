#include "ZentoQuarnCore/Engine/QuarnLoopbackAcceptor.hpp"

#include "Platform/ServerRuntime.hpp"
#include "Platform/SocketAccept.hpp"
#include "Support/ListenerWakeRegistrations.hpp"

#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/epoll.h>

using zentoquarn::QuarnLoopbackAcceptor;

namespace {

constexpr auto kAcceptWait = std::chrono::seconds(30);
const asio::ip::address kIPv4 = asio::ip::address_v4::loopback();
const asio::ip::address kIPv6 = asio::ip::address_v6::loopback();

// The sockets an acceptor hands over, collected on the test's side.
class Handovers {
public:
    QuarnLoopbackAcceptor::ConnectionHandler handler() {
        return [this](asio::ip::tcp::socket socket, const asio::ip::tcp::endpoint& peer) {
            std::lock_guard guard(lock_);
            peers_.push_back(peer);
            sockets_.push_back(std::move(socket));
            changed_.notify_all();
        };
    }
    asio::ip::tcp::socket next() {
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, kAcceptWait, [&] { return !sockets_.empty(); });
        if (sockets_.empty()) throw std::runtime_error("no connection was handed over");
        asio::ip::tcp::socket socket = std::move(sockets_.front());
        sockets_.erase(sockets_.begin());
        lastPeer_ = peers_.front();
        peers_.erase(peers_.begin());
        return socket;
    }
    std::size_t count() {
        std::lock_guard guard(lock_);
        return sockets_.size();
    }

    // The peer the accept reported for the socket `next` returned last.
    asio::ip::tcp::endpoint lastPeer() {
        std::lock_guard guard(lock_);
        return lastPeer_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<asio::ip::tcp::socket> sockets_;
    std::vector<asio::ip::tcp::endpoint> peers_;
    asio::ip::tcp::endpoint lastPeer_;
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
        EXPECT_EQ(handovers.lastPeer(), client.local_endpoint());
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

// The listeners of a group take their connections from one socket: while
// the other workers are busy, the free one takes every new connection, and
// each socket belongs to the queue of the listener that took it.
TEST(LoopbackAcceptor, AGroupSharesOnePortAndAFreeWorkerTakesEachConnection) {
    std::vector<std::unique_ptr<platform::ServerRuntime>> workers;
    std::vector<asio::any_io_executor> queues;
    for (int i = 0; i < 3; ++i) {
        workers.push_back(std::make_unique<platform::ServerRuntime>("acceptor-group", 1));
        queues.emplace_back(workers.back()->executor());
    }
    for (const std::uint16_t asked : {std::uint16_t{0}, std::uint16_t{1}}) {
        std::uint16_t port = 0;
        if (asked != 0) {
            // A fixed port that was free a moment ago.
            asio::io_context io;
            asio::ip::tcp::acceptor probe(io, {kIPv4, 0});
            port = probe.local_endpoint().port();
        }
        QuarnLoopbackAcceptor::Group group = QuarnLoopbackAcceptor::bindPerQueue(queues, kIPv4, port);
        ASSERT_EQ(group.size(), queues.size());
        for (const auto& listener : group) {
            EXPECT_EQ(listener->port(), group.front()->port());
            if (port != 0) {
                EXPECT_EQ(listener->port(), port);
            }
        }
        Handovers handovers;
        for (const auto& listener : group) listener->start(handovers.handler(), {});

        asio::io_context io;
        std::vector<asio::ip::tcp::socket> clients;
        for (std::size_t free = 0; free < queues.size(); ++free) {
            // Every other worker is held until this round ends.
            std::promise<void> release;
            const std::shared_future<void> released = release.get_future().share();
            std::vector<std::future<void>> held;
            for (std::size_t busy = 0; busy < queues.size(); ++busy) {
                if (busy == free) continue;
                auto started = std::make_shared<std::promise<void>>();
                held.push_back(started->get_future());
                asio::post(queues[busy], [started, released] {
                    started->set_value();
                    released.wait();
                });
            }
            for (auto& worker : held) worker.wait();
            for (int i = 0; i < 4; ++i) {
                clients.emplace_back(io).connect({kIPv4, group.front()->port()});
                asio::ip::tcp::socket accepted = handovers.next();
                EXPECT_TRUE(accepted.get_executor() == queues[free]) << "worker " << free << ", connection " << i;
            }
            release.set_value();
        }
        for (const auto& listener : group) listener->close();
    }
}

TEST(LoopbackAcceptor, AGroupNeverJoinsAPortAnotherListenerHolds) {
    platform::ServerRuntime runtime("acceptor-test", 1);
    const std::vector<asio::any_io_executor> queues{runtime.executor(), runtime.executor()};
    // Held without sharing, and held by another group that shares it: both refuse.
    QuarnLoopbackAcceptor plain(runtime.makeStrand(), kIPv4, 0);
    EXPECT_THROW(QuarnLoopbackAcceptor::bindPerQueue(queues, kIPv4, plain.port()), std::system_error);
    const QuarnLoopbackAcceptor::Group other = QuarnLoopbackAcceptor::bindPerQueue(queues, kIPv4, 0);
    EXPECT_THROW(QuarnLoopbackAcceptor::bindPerQueue(queues, kIPv4, other.front()->port()), std::system_error);
    // A lone listener is never shared either.
    EXPECT_THROW(QuarnLoopbackAcceptor(runtime.makeStrand(), kIPv4, other.front()->port()), std::system_error);
    for (const auto& listener : other) listener->close();
}

// A new connection wakes one waiting queue, which takes it: no queue wakes
// for a connection another took, and none tries until an accept finds
// nothing. Shown with connections one after another, so that every queue
// waits when each arrives, for a group of workers sharing one port and for
// one listener whose queue is a strand over several threads (the mail, dump
// and DNS listeners). There, one thread may wait for events again before
// another has taken the connection reported, and the second report then
// finds nothing: less often than the accept after every connection that
// found nothing before, but how often depends on how busy the machine is,
// so only its connections are checked.
TEST(LoopbackAcceptor, EachConnectionWakesOneQueueAndNoAcceptFindsNothing) {
    constexpr int kConnections = 200;
    std::vector<std::unique_ptr<platform::ServerRuntime>> workers;
    std::vector<asio::any_io_executor> queues;
    for (int i = 0; i < 4; ++i) {
        workers.push_back(std::make_unique<platform::ServerRuntime>("acceptor-wakes", 1));
        queues.emplace_back(workers.back()->executor());
    }
    platform::ServerRuntime shared("acceptor-wakes", 4);
    struct Layout {
        QuarnLoopbackAcceptor::Group group;
        std::optional<std::uint64_t> mostFoundNothing;
    };
    std::vector<Layout> layouts;
    // A loose bound: a worker busy handing over the last connection when the
    // next arrives may still look once too late.
    layouts.push_back({QuarnLoopbackAcceptor::bindPerQueue(queues, kIPv4, 0), kConnections / 10});
    layouts.push_back({{std::make_shared<QuarnLoopbackAcceptor>(shared.makeStrand(), kIPv4, 0)}, std::nullopt});
    for (const auto& [group, mostFoundNothing] : layouts) {
        Handovers handovers;
        for (const auto& listener : group) listener->start(handovers.handler(), {});
        asio::io_context io;
        for (int i = 0; i < kConnections; ++i) {
            asio::ip::tcp::socket client(io);
            client.connect({kIPv4, group.front()->port()});
            asio::ip::tcp::socket accepted = handovers.next();
            EXPECT_EQ(accepted.remote_endpoint(), client.local_endpoint());
        }
        std::uint64_t foundNothing = 0;
        for (const auto& listener : group) {
            listener->close();
            foundNothing += listener->acceptsThatFoundNothing();
        }
        if (mostFoundNothing) {
            EXPECT_LE(foundNothing, *mostFoundNothing) << group.size() << " listener(s)";
        }
    }
}

// A connection that is gone, or refused, by the time it is taken (errors
// accept reports for that connection alone) is passed over and the listener
// serves the next, as after a failure it cannot place, which only pauses it;
// an error that says the listener itself is broken closes it and is
// reported once.
TEST(LoopbackAcceptor, AnErrorOfOneConnectionIsPassedOverAndABrokenListenerReportsOnce) {
    for (const int broken : {EINVAL, EBADF, ENOTSOCK}) {
        platform::ServerRuntime runtime("acceptor-test", 2);
        QuarnLoopbackAcceptor acceptor(runtime.makeStrand(), kIPv4, 0);
        Handovers handovers;
        std::mutex lock;
        std::condition_variable failedChanged;
        std::vector<std::string> failures;
        acceptor.start(handovers.handler(), [&](const std::string& error) {
            std::lock_guard guard(lock);
            failures.push_back(error);
            failedChanged.notify_all();
        });
        asio::io_context io;
        std::vector<asio::ip::tcp::socket> clients;
        for (const int number : {EPROTO, EPERM, ECONNABORTED, ENETDOWN, ENETUNREACH, EHOSTUNREACH, EHOSTDOWN, ENONET,
                                 ENOPROTOOPT, EOPNOTSUPP, ETIMEDOUT, ENOSR, EPROTONOSUPPORT, ESOCKTNOSUPPORT, EACCES,
                                 EIO}) {
            platform::accept_detail::failNextAcceptForTesting(number);
            clients.emplace_back(io).connect({kIPv4, acceptor.port()});
            asio::ip::tcp::socket accepted = handovers.next();
            EXPECT_EQ(accepted.remote_endpoint(), clients.back().local_endpoint()) << std::strerror(number);
        }
        {
            std::lock_guard guard(lock);
            EXPECT_TRUE(failures.empty()) << failures.front();
        }

        platform::accept_detail::failNextAcceptForTesting(broken);
        clients.emplace_back(io).connect({kIPv4, acceptor.port()});
        std::unique_lock guard(lock);
        failedChanged.wait_for(guard, kAcceptWait, [&] { return !failures.empty(); });
        ASSERT_EQ(failures.size(), 1u) << std::strerror(broken);
        EXPECT_EQ(failures.front(), std::error_code(broken, std::system_category()).message());
        guard.unlock();
        EXPECT_EQ(handovers.count(), 0u);
        acceptor.close();
    }
}

// Every listener waits in its queue's epoll set exclusively (one waiting
// queue woken per connection) and level-triggered (reported for as long as a
// connection waits), for a group of workers and for one listener over
// several threads, at start and again after a pause for a shortage.
TEST(LoopbackAcceptor, EveryListenerIsRegisteredExclusiveAndLevelTriggered) {
    std::vector<std::unique_ptr<platform::ServerRuntime>> workers;
    std::vector<asio::any_io_executor> queues;
    for (int i = 0; i < 3; ++i) {
        workers.push_back(std::make_unique<platform::ServerRuntime>("acceptor-wakes", 1));
        queues.emplace_back(workers.back()->executor());
    }
    platform::ServerRuntime shared("acceptor-wakes", 3);
    struct Layout {
        QuarnLoopbackAcceptor::Group group;
        asio::ip::address address;
    };
    std::vector<Layout> layouts;
    layouts.push_back({QuarnLoopbackAcceptor::bindPerQueue(queues, kIPv4, 0), kIPv4});
    layouts.push_back({{std::make_shared<QuarnLoopbackAcceptor>(shared.makeStrand(), kIPv4, 0)}, kIPv4});
    if (hasIPv6Loopback()) layouts.push_back({QuarnLoopbackAcceptor::bindPerQueue(queues, kIPv6, 0), kIPv6});
    for (const auto& [group, address] : layouts) {
        const std::uint16_t port = group.front()->port();
        Handovers handovers;
        for (const auto& listener : group) listener->start(handovers.handler(), {});
        asio::io_context io;
        std::vector<asio::ip::tcp::socket> clients;
        for (const bool afterPause : {false, true}) {
            if (afterPause) platform::accept_detail::failNextAcceptForTesting(EMFILE);
            clients.emplace_back(io).connect({address, port});
            handovers.next();
            const std::vector<std::uint32_t> registrations = zentotest::settledListenerWakeRegistrations(port);
            ASSERT_EQ(registrations.size(), group.size()) << "port " << port;
            for (const std::uint32_t events : registrations) {
                EXPECT_EQ(events & (EPOLLIN | EPOLLEXCLUSIVE | EPOLLET), EPOLLIN | EPOLLEXCLUSIVE)
                    << std::hex << events << (afterPause ? " after a pause" : "");
            }
        }
        for (const auto& listener : group) listener->close();
        EXPECT_TRUE(zentotest::listenerWakeRegistrations(port).empty()) << "a registration outlived its listener";
    }
}

// A kernel without EPOLLEXCLUSIVE (before 4.5) refuses the flag: the
// listener then waits level-triggered without it, and still serves.
TEST(LoopbackAcceptor, WithoutExclusiveWakesAListenerStillWaitsLevelTriggeredAndServes) {
    platform::ServerRuntime runtime("acceptor-test", 2);
    QuarnLoopbackAcceptor acceptor(runtime.makeStrand(), kIPv4, 0);
    Handovers handovers;
    platform::accept_detail::refuseNextExclusiveWakeForTesting();
    acceptor.start(handovers.handler(), [](const std::string& error) { ADD_FAILURE() << error; });
    const std::vector<std::uint32_t> registrations = zentotest::settledListenerWakeRegistrations(acceptor.port());
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_EQ(registrations.front() & (EPOLLIN | EPOLLEXCLUSIVE | EPOLLET), static_cast<std::uint32_t>(EPOLLIN))
        << std::hex << registrations.front();
    asio::io_context io;
    std::vector<asio::ip::tcp::socket> clients;
    for (int i = 0; i < 3; ++i) {
        clients.emplace_back(io).connect({kIPv4, acceptor.port()});
        asio::ip::tcp::socket accepted = handovers.next();
        EXPECT_EQ(accepted.remote_endpoint(), clients.back().local_endpoint());
    }
    acceptor.close();
}
