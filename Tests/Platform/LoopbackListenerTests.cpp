#include "Platform/LoopbackListener.hpp"
#include "Platform/ServerRuntime.hpp"

#include <gtest/gtest.h>

#include <asio/error.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace {

using platform::LoopbackListener;
using State = LoopbackListener::State;

constexpr auto kWait = std::chrono::seconds(30);

const asio::ip::address kIPv4 = asio::ip::address_v4::loopback();
const asio::ip::address kIPv6 = asio::ip::address_v6::loopback();

struct Event {
    State state;
    std::string error;
    bool onQueue;
};

// A listener on a queue of its own, with everything it reports or hands over.
class ListenerFixture {
public:
    explicit ListenerFixture(asio::ip::address address, std::uint16_t port = 0,
                             LoopbackListener::ContextChooser chooseContext = {})
        : runtime_("listener-test", 2), queue_(runtime_.makeStrand()),
          listener_(LoopbackListener::make(queue_, address, port, std::move(chooseContext))) {
        listener_->setStateHandler([this](State state, const std::string& error) {
            std::lock_guard guard(lock_);
            events_.push_back({state, error, queue_.running_in_this_thread()});
            changed_.notify_all();
        });
        listener_->setNewConnectionHandler([this](asio::ip::tcp::socket socket) {
            std::lock_guard guard(lock_);
            sockets_.push_back(std::move(socket));
            changed_.notify_all();
        });
    }
    ~ListenerFixture() {
        listener_->setStateHandler({});
        listener_->setNewConnectionHandler({});
        listener_->cancel();
        runtime_.shutdown();
    }

    LoopbackListener& listener() { return *listener_; }
    std::uint16_t port() const { return listener_->boundPort().value_or(0); }

    // Waits until a report of `state` has arrived; returns all reports so far.
    std::vector<Event> waitFor(State state) {
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, kWait, [&] {
            for (const Event& event : events_) {
                if (event.state == state) return true;
            }
            return false;
        });
        return events_;
    }

    // Every report posted to the queue before this call has been delivered on return.
    std::vector<Event> drainedEvents() {
        std::promise<void> drained;
        asio::post(queue_, [&] { drained.set_value(); });
        drained.get_future().wait();
        std::lock_guard guard(lock_);
        return events_;
    }

    asio::ip::tcp::socket waitForConnection() {
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, kWait, [&] { return !sockets_.empty(); });
        if (sockets_.empty()) throw std::runtime_error("no connection was handed over");
        asio::ip::tcp::socket socket = std::move(sockets_.front());
        sockets_.erase(sockets_.begin());
        return socket;
    }

private:
    platform::ServerRuntime runtime_;
    platform::ServerRuntime::Strand queue_;
    std::shared_ptr<LoopbackListener> listener_;

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Event> events_;
    std::vector<asio::ip::tcp::socket> sockets_;
};

std::vector<State> statesOf(const std::vector<Event>& events) {
    std::vector<State> states;
    for (const Event& event : events) states.push_back(event.state);
    return states;
}

// Connects a client and checks that the listener hands over that very connection.
void expectHandsOverAConnection(ListenerFixture& fixture, const asio::ip::address& address) {
    asio::io_context io;
    asio::ip::tcp::socket client(io);
    client.connect({address, fixture.port()});
    asio::ip::tcp::socket accepted = fixture.waitForConnection();
    EXPECT_EQ(accepted.remote_endpoint().port(), client.local_endpoint().port());
    asio::ip::tcp::no_delay noDelay;
    accepted.get_option(noDelay);
    EXPECT_TRUE(noDelay.value());
}

bool ipv6LoopbackAvailable() {
    asio::io_context io;
    asio::ip::tcp::acceptor probe(io);
    asio::error_code error;
    probe.open(asio::ip::tcp::v6(), error);
    if (!error) probe.bind({kIPv6, 0}, error);
    return !error;
}

TEST(LoopbackListener, StartBindsOnTheQueueReportsAndHandsOverConnections) {
    for (const asio::ip::address& address : {kIPv4, kIPv6}) {
        SCOPED_TRACE(address.to_string());
        if (address.is_v6() && !ipv6LoopbackAvailable()) continue;
        ListenerFixture fixture(address);
        EXPECT_FALSE(fixture.listener().boundPort());
        fixture.listener().start();

        const std::vector<Event> events = fixture.waitFor(State::ready);
        EXPECT_EQ(statesOf(events), (std::vector<State>{State::setup, State::ready}));
        for (const Event& event : events) EXPECT_TRUE(event.onQueue);
        ASSERT_NE(fixture.port(), 0);
        expectHandsOverAConnection(fixture, address);
    }
}

TEST(LoopbackListener, AnOpenedListenerIsReadyWhenStartReturns) {
    ListenerFixture fixture(kIPv4);
    fixture.listener().open();
    ASSERT_NE(fixture.port(), 0);
    fixture.listener().start();

    // Reported from `start` itself, with nothing to set up.
    const std::vector<Event> events = fixture.drainedEvents();
    ASSERT_EQ(statesOf(events), std::vector<State>{State::ready});
    EXPECT_FALSE(events[0].onQueue);
    expectHandsOverAConnection(fixture, kIPv4);
}

TEST(LoopbackListener, ATakenPortFailsAtStartAndThrowsAtOpen) {
    ListenerFixture holder(kIPv4);
    holder.listener().open();
    const std::uint16_t port = holder.port();

    ListenerFixture started(kIPv4, port);
    started.listener().start();
    const std::vector<Event> events = started.waitFor(State::failed);
    ASSERT_EQ(statesOf(events), (std::vector<State>{State::setup, State::failed}));
    EXPECT_EQ(events[1].error, asio::error_code(asio::error::address_in_use).message());
    EXPECT_FALSE(started.listener().boundPort());

    ListenerFixture opened(kIPv4, port);
    try {
        opened.listener().open();
        ADD_FAILURE() << "open succeeded on a taken port";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), asio::error::address_in_use);
    }

    // The ::1 twin of a taken 127.0.0.1 port is a listener of its own.
    if (ipv6LoopbackAvailable()) {
        ListenerFixture twin(kIPv6, port);
        EXPECT_NO_THROW(twin.listener().open());
    }
}

TEST(LoopbackListener, AcceptedSocketsBelongToTheChosenContextOrElseTheQueue) {
    asio::io_context chosen;
    ListenerFixture choosing(kIPv4, 0, [&]() -> asio::io_context& { return chosen; });
    choosing.listener().open();
    choosing.listener().start();
    asio::io_context io;
    asio::ip::tcp::socket client(io);
    client.connect({kIPv4, choosing.port()});
    asio::ip::tcp::socket accepted = choosing.waitForConnection();
    const asio::any_io_executor executor = accepted.get_executor();
    const auto* target = executor.target<asio::io_context::executor_type>();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(&target->context(), &chosen);

    ListenerFixture plain(kIPv4);
    plain.listener().open();
    plain.listener().start();
    asio::ip::tcp::socket plainClient(io);
    plainClient.connect({kIPv4, plain.port()});
    const asio::any_io_executor plainExecutor = plain.waitForConnection().get_executor();
    EXPECT_NE(plainExecutor.target<platform::ServerRuntime::Strand>(), nullptr);
}

TEST(LoopbackListener, CancelReleasesThePortBeforeItReturnsAndReportsOnce) {
    struct Case {
        const char* name;
        bool openFirst;
        bool clearHandlersFirst;
    };
    for (const Case& test : {Case{"bound at start", false, false}, Case{"opened", true, false},
                             Case{"handlers cleared first", false, true}}) {
        SCOPED_TRACE(test.name);
        ListenerFixture fixture(kIPv4);
        if (test.openFirst) fixture.listener().open();
        fixture.listener().start();
        const std::size_t before = fixture.waitFor(State::ready).size();
        const std::uint16_t port = fixture.port();
        if (test.clearHandlersFirst) {
            fixture.listener().setStateHandler({});
            fixture.listener().setNewConnectionHandler({});
        }

        fixture.listener().cancel();
        EXPECT_FALSE(fixture.listener().boundPort());
        ListenerFixture next(kIPv4, port);
        EXPECT_NO_THROW(next.listener().open());

        fixture.listener().cancel();
        const std::vector<Event> events = fixture.drainedEvents();
        if (test.clearHandlersFirst) {
            EXPECT_EQ(events.size(), before);
        } else {
            ASSERT_EQ(events.size(), before + 1);
            EXPECT_EQ(events.back().state, State::cancelled);
            EXPECT_TRUE(events.back().onQueue);
        }
    }
}

TEST(LoopbackListener, CancelRightAfterStartNeverLeavesThePortBound) {
    std::uint16_t port = 0;
    {
        ListenerFixture probe(kIPv4);
        probe.listener().open();
        port = probe.port();
    }
    for (int round = 0; round < 20; ++round) {
        ListenerFixture fixture(kIPv4, port);
        fixture.listener().start();
        fixture.listener().cancel();
        ListenerFixture next(kIPv4, port);
        ASSERT_NO_THROW(next.listener().open()) << "round " << round;
        const std::vector<Event> events = fixture.drainedEvents();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().state, State::cancelled);
    }
}

} // namespace
