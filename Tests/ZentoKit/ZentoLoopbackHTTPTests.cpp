/*
 * Checks the loopback listener that waits for a browser's OAuth redirect, and the PKCE strings
 * that go with such a sign-in. The fixture binds a port, most tests run the accept loop on another
 * thread, and plain sockets play the browser. A wait ends with a hit, a failure, a time-out or a
 * cancel; stray or malformed requests are dealt with and the wait goes on. On a hit the client
 * socket passes to the caller, who must answer and close it, and until then the browser side stays
 * blocked in its read. In the other cases the listener closes the connection itself.
 */
#include "ZentoKit/Cloud/ZentoLoopbackHTTP.hpp"
#include "ZentoKit/Cloud/ZentoPKCECrypto.hpp"

#include "Support/TestSupport.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

using namespace std::chrono_literals;
using zentokit::ZentoLanguage;
using zentokit::ZentoLoopbackCallbackHit;
using zentokit::ZentoLoopbackCancelSignal;
using zentokit::ZentoLoopbackFailure;
using zentokit::ZentoLoopbackHTTP;
using zentokit::ZentoLoopbackWaitResult;
using zentokit::ZentoPKCECrypto;

namespace {

// The comparison is exact, including case: "ST4TE" is refused. Several requests below spell the
// value out, so they must change with it.
constexpr const char* expectedState = "st4te";

using zentotest::connectTo;

// Collects data until the peer closes or an error occurs, and treats both the same. It blocks for
// as long as the peer keeps the connection open.
std::string readToEnd(int fd) {
    std::string data;
    char buffer[4096];
    for (;;) {
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        data.append(buffer, static_cast<std::size_t>(got));
    }
    return data;
}

// Sends raw bytes as the browser would and returns everything the listener
// answered before closing.
std::string browse(std::uint16_t port, const std::string& raw) {
    int fd = connectTo(port);
    EXPECT_GE(fd, 0);
    ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    // For a redirect with a good code, the connection is closed only when the test closes
    // hit.clientFD. Such a call has to run on its own thread, or the test would wait for itself.
    std::string answer = readToEnd(fd);
    ::close(fd);
    return answer;
}

// The target goes in as it is, so callers write percent escapes themselves, including deliberately
// broken ones.
std::string get(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

// Expects a complete response head; the 4 skips the blank line that ends it.
std::string bodyOf(const std::string& answer) { return answer.substr(answer.find("\r\n\r\n") + 4); }

std::size_t contentLengthOf(const std::string& answer) {
    // "Content-Length: " is 16 characters long, and stoul stops at the carriage return after the
    // digits. The header must be present.
    auto at = answer.find("Content-Length: ");
    return std::stoul(answer.substr(at + 16));
}

// A listener, its signal and the blocking loop waiting on a thread.
class LoopbackWait : public ::testing::Test {
protected:
    zentotest::TempDir home;
    // Initialised after home, whose path it uses. Configuration and data then land in the
    // temporary folder.
    zentotest::ScopedEnvironment environment{{{"HOME", home.path().string()},
                                              {"XDG_CONFIG_HOME", (home / "config").string()},
                                              {"XDG_DATA_HOME", (home / "data").string()}}};
    ZentoLoopbackCancelSignal signal;
    int listenFD = -1;
    std::uint16_t port = 0;
    std::future<ZentoLoopbackWaitResult> result;

    void SetUp() override {
        // Page texts follow the interface language, so each test starts from English whatever an
        // earlier one chose.
        ZentoLanguage::setCurrent(ZentoLanguage::en);
        auto bound = ZentoLoopbackHTTP::bindEphemeralLoopback();
        // Binding returns either a listener or another outcome. A failed ASSERT in SetUp keeps the
        // test body from running without a port.
        ASSERT_TRUE(std::holds_alternative<zentokit::ZentoLoopbackListener>(bound));
        listenFD = std::get<zentokit::ZentoLoopbackListener>(bound).fd;
        port = std::get<zentokit::ZentoLoopbackListener>(bound).port;
        ASSERT_NE(port, 0);
    }
    void TearDown() override {
        // The future is valid only if a wait was started and its outcome not yet taken. Cancelling
        // comes before get(), which could otherwise block until the time-out. A late hit still
        // owns an open socket, closed here, and the listener goes last because the loop uses it.
        if (result.valid()) {
            signal.cancel();
            auto outcome = result.get();
            if (auto* hit = std::get_if<ZentoLoopbackCallbackHit>(&outcome)) ::close(hit->clientFD);
        }
        ::close(listenFD);
    }

    void startWaiting(double timeout = 30) {
        // launch::async matters: a deferred task would not start before get(), so nothing would
        // accept the requests sent in between.
        result = std::async(std::launch::async, [this, timeout] {
            return ZentoLoopbackHTTP::blockingAcceptLoop(listenFD, expectedState, timeout, signal);
        });
    }
    // A wait of zero only polls. It needs a valid future, so it cannot follow outcome().
    bool stillWaiting() { return result.wait_for(std::chrono::milliseconds(0)) == std::future_status::timeout; }
    // Blocks until the loop ends and uses up the future, so it can be called once per
    // startWaiting().
    ZentoLoopbackWaitResult outcome() { return result.get(); }
};

ZentoLoopbackFailure failedWith(std::string message) {
    return {ZentoLoopbackFailure::Kind::failed, std::move(message)};
}

} // namespace

TEST_F(LoopbackWait, StrayRequestsAreAnsweredAndTheRedirectIsHandedOverOpen) {
    startWaiting();
    EXPECT_EQ(browse(port, get("/favicon.ico")), "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    // The query decides, not the path: this one has neither code, state nor error and gets the
    // empty answer, while "/any/path" with a proper query counts as a redirect further down.
    EXPECT_EQ(browse(port, get("/robots.txt?x=1")), std::string(ZentoLoopbackHTTP::emptyResponse));
    EXPECT_TRUE(stillWaiting());

    // browse() would block until the connection closes, so this request is sent by hand and the
    // socket kept open for the answer written through hit.clientFD.
    int browser = connectTo(port);
    // The code decodes to " abc" plus a line feed, and the surrounding white space is trimmed off.
    std::string request = get("/callback?code=%20abc%0A&state=" + std::string(expectedState));
    ::send(browser, request.data(), request.size(), MSG_NOSIGNAL);
    auto hit = std::get<ZentoLoopbackCallbackHit>(outcome());
    EXPECT_EQ(hit.code, "abc");
    // The connection is the caller's to answer.
    ZentoLoopbackHTTP::writeRawResponse(hit.clientFD, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    ::close(hit.clientFD);
    EXPECT_EQ(readToEnd(browser), "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    ::close(browser);
}

TEST_F(LoopbackWait, RedirectWithoutCodeGetsTheAmberPageInTheInterfaceLanguage) {
    startWaiting();
    std::string english = browse(port, get("/?state=st4te"));
    EXPECT_EQ(english.rfind("HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r\n", 0), 0u);
    EXPECT_NE(english.find("<h2 style=\"color:#ffb84d;margin:0 0 12px 0\">Missing authorization code</h2>"),
              std::string::npos);
    // size() counts bytes, which is what Content-Length has to state. A count of characters would
    // cut a page with multi-byte letters short.
    EXPECT_EQ(contentLengthOf(english), bodyOf(english).size());
    // "code" without "=" is no code either.
    EXPECT_NE(browse(port, get("/?code&state=st4te")).find("#ffb84d"), std::string::npos);
    // A matching state without a code does not end the wait, so a later redirect can still
    // succeed.
    EXPECT_TRUE(stillWaiting());
    signal.cancel();
    EXPECT_EQ(std::get<ZentoLoopbackFailure>(outcome()).kind, ZentoLoopbackFailure::Kind::cancelled);

    // The language is the one in force when the wait began.
    ZentoLanguage::setCurrent(ZentoLanguage::tr);
    // A signal stays cancelled once used, so the second wait needs a new one. The first loop has
    // already ended, so the two do not compete for connections on the same listener.
    ZentoLoopbackCancelSignal second;
    auto turkishWait = std::async(std::launch::async, [&] {
        return ZentoLoopbackHTTP::blockingAcceptLoop(listenFD, expectedState, 30, second);
    });
    std::string turkish = browse(port, get("/?state=st4te"));
    EXPECT_NE(turkish.find("Yetkilendirme kodu eksik"), std::string::npos);
    EXPECT_EQ(contentLengthOf(turkish), bodyOf(turkish).size());
    EXPECT_GT(contentLengthOf(turkish), contentLengthOf(english));
    second.cancel();
    turkishWait.get();
}

TEST_F(LoopbackWait, QueryItemsDecideTheOutcome) {
    const std::string mismatch = "OAuth state mismatch during loopback sign-in.";
    struct Case {
        std::string query;
        std::optional<std::string> code;          // a hit with this code
        std::optional<std::string> failure;       // else a failure with this text
        std::string pageMark;                     // what the browser's page shows on failure
    };
    // For a repeated item the last one counts: "state=x&state=st4te" passes and the reverse order
    // fails. An empty "error=" is no error. A real error is reported even without a state, and its
    // description replaces the error name even when empty. The failure keeps the decoded text,
    // while the page shows it HTML-escaped.
    const std::vector<Case> cases = {
        {"state=x&state=st4te&code=abc", "abc", std::nullopt, ""},
        {"code=abc&error=&state=st4te", "abc", std::nullopt, ""},
        {"state=st4te&state=x&code=abc", std::nullopt, mismatch, "Security state mismatch."},
        {"code=abc", std::nullopt, mismatch, "Connection verification failed"},
        {"code=abc&state=", std::nullopt, mismatch, "Connection verification failed"},
        {"code=abc&state=%20", std::nullopt, mismatch, "Connection verification failed"},
        {"code=abc&state=ST4TE", std::nullopt, mismatch, "Connection verification failed"},
        {"error=access_denied", std::nullopt, "access_denied", ">access_denied</p>"},
        {"error=access_denied&error_description=User%20cancelled", std::nullopt, "User cancelled",
         ">User cancelled</p>"},
        {"error=x&error_description=", std::nullopt, "", "Connection declined"},
        {"error=x&error_description=%3Cb%3E%22hi%22%3C/b%3E", std::nullopt, "<b>\"hi\"</b>",
         ">&lt;b&gt;&quot;hi&quot;&lt;/b&gt;</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // Each case ends its wait, so each gets a loop and a signal of its own on the shared
        // listener.
        ZentoLoopbackCancelSignal own;
        auto wait = std::async(std::launch::async, [&] {
            return ZentoLoopbackHTTP::blockingAcceptLoop(listenFD, expectedState, 30, own);
        });
        int browser = connectTo(port);
        std::string request = get("/any/path?" + c.query);
        ::send(browser, request.data(), request.size(), MSG_NOSIGNAL);
        auto got = wait.get();
        if (c.code) {
            ASSERT_TRUE(std::holds_alternative<ZentoLoopbackCallbackHit>(got));
            EXPECT_EQ(std::get<ZentoLoopbackCallbackHit>(got).code, *c.code);
            ::close(std::get<ZentoLoopbackCallbackHit>(got).clientFD);
        } else {
            ASSERT_TRUE(std::holds_alternative<ZentoLoopbackFailure>(got));
            EXPECT_EQ(std::get<ZentoLoopbackFailure>(got), failedWith(*c.failure));
            // On a failure the listener sends the page and closes the socket itself; this read
            // relies on that to end.
            std::string page = readToEnd(browser);
            EXPECT_EQ(page.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u);
            EXPECT_NE(page.find(c.pageMark), std::string::npos) << page;
        }
        ::close(browser);
    }
}

TEST_F(LoopbackWait, UnreadableAndMalformedRequestsDoNotEndTheWait) {
    startWaiting();
    // Only a method, and bytes that are not UTF-8: closed without an answer.
    EXPECT_EQ(browse(port, "GET\r\n\r\n"), "");
    // The bytes 0xFF and 0xFE cannot occur in UTF-8, so the request line cannot be decoded.
    EXPECT_EQ(browse(port, "GET /?code=\xff\xfe HTTP/1.1\r\n\r\n"), "");
    // A malformed escape is an invalid request.
    std::string invalid = browse(port, get("/?code=%zz&state=st4te"));
    EXPECT_NE(invalid.find("<title>Invalid request</title>"), std::string::npos);
    // This colour tells the invalid-request page from the amber one for a missing code.
    EXPECT_NE(invalid.find("#ff647c"), std::string::npos);
    // "%2" has one hex digit before "&" ends the item, so a cut-off escape is refused just like
    // "%zz".
    EXPECT_NE(browse(port, get("/?code=abc%2&state=st4te")).find("Invalid request"), std::string::npos);
    EXPECT_TRUE(stillWaiting());

    // A later good redirect still succeeds.
    int browser = connectTo(port);
    std::string request = get("/?code=ok&state=st4te");
    ::send(browser, request.data(), request.size(), MSG_NOSIGNAL);
    auto hit = std::get<ZentoLoopbackCallbackHit>(outcome());
    EXPECT_EQ(hit.code, "ok");
    ::close(hit.clientFD);
    ::close(browser);
}

namespace {

// A client that sends one byte of a request line every `gap` until stopped.
struct Trickler {
    int fd;
    // Atomic because the destructor sets it while the sending thread reads it.
    std::atomic<bool> stop{false};
    std::thread thread;
    Trickler(std::uint16_t port, std::chrono::milliseconds gap) : fd(connectTo(port)) {
        // Started in the body, when the members it uses through this are initialised.
        thread = std::thread([this, gap] {
            const std::string request = get("/?code=slow&state=st4te");
            for (std::size_t i = 0; i < request.size() && !stop; ++i) {
                ::send(fd, &request[i], 1, MSG_NOSIGNAL);
                // The gap is slept in steps of 10 ms, so a stop is noticed quickly even with a gap
                // of 3 s.
                for (auto waited = std::chrono::milliseconds(0); waited < gap && !stop; waited += 10ms) {
                    std::this_thread::sleep_for(10ms);
                }
            }
        });
    }
    ~Trickler() {
        // The order matters: stop lets the loop finish, join waits for it, and only then is the
        // socket closed, so the thread cannot send on a closed descriptor.
        stop = true;
        thread.join();
        ::close(fd);
    }
};

} // namespace

TEST_F(LoopbackWait, SlowAndIdleClientsHoldNeitherTheRedirectNorTheWait) {
    // Eight idle connections and one that trickles a byte every 3 s come
    // first; the browser's redirect is still handled within a 4 s wait.
    std::vector<int> idle;
    // These connect before the loop starts and sit in the listener's queue ahead of the browser. A
    // loop that served one client at a time would spend its wait on them.
    for (int i = 0; i < 8; ++i) idle.push_back(connectTo(port));
    Trickler trickler(port, 3s);
    std::this_thread::sleep_for(100ms);
    startWaiting(4);
    std::string page;
    std::thread browser([&] { page = browse(port, get("/?code=fast&state=st4te")); });
    auto got = outcome();
    if (auto* hit = std::get_if<ZentoLoopbackCallbackHit>(&got)) {
        EXPECT_EQ(hit->code, "fast");
        // The browser thread is blocked in its read until this answer is sent and the socket
        // closed, so both must happen before join().
        ZentoLoopbackHTTP::writeRawResponse(hit->clientFD, "ok");
        ::close(hit->clientFD);
    } else {
        ADD_FAILURE() << "the wait ended without the redirect";
        ::shutdown(listenFD, SHUT_RDWR); // lets the browser's read end
    }
    browser.join();
    // page is read only after join(), when the thread has finished writing it.
    EXPECT_EQ(page, std::holds_alternative<ZentoLoopbackCallbackHit>(got) ? "ok" : "");
    for (int fd : idle) ::close(fd);
}

TEST_F(LoopbackWait, ADeadlineAndACancelEndTheWaitWhileAClientTrickles) {
    struct Case {
        const char* name;
        double timeout;
        bool cancel;
        ZentoLoopbackFailure::Kind kind;
    };
    const Case cases[] = {{"deadline", 1, false, ZentoLoopbackFailure::Kind::timedOut},
                          {"cancel", 30, true, ZentoLoopbackFailure::Kind::cancelled}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZentoLoopbackCancelSignal fresh;
        // The request line is 38 bytes with its line ending. At 200 ms a byte the last one goes
        // out after 37 gaps, or 7.4 s, while the test waits at most about 3.3 s.
        Trickler trickler(port, 200ms); // never finishes its line within the test
        auto waiting = std::async(std::launch::async, [&] {
            return ZentoLoopbackHTTP::blockingAcceptLoop(listenFD, expectedState, c.timeout, fresh);
        });
        // Gives the loop time to pick up the client, so the cancel arrives while a half-sent
        // request is pending.
        std::this_thread::sleep_for(300ms);
        if (c.cancel) fresh.cancel();
        // Well before the trickling request could end the wait.
        ASSERT_EQ(waiting.wait_for(3s), std::future_status::ready);
        EXPECT_EQ(std::get<ZentoLoopbackFailure>(waiting.get()).kind, c.kind);
    }
}

TEST_F(LoopbackWait, ATimeOutOfZeroWaitsOneSecond) {
    auto started = std::chrono::steady_clock::now();
    auto got = ZentoLoopbackHTTP::blockingAcceptLoop(listenFD, expectedState, 0, signal);
    EXPECT_EQ(std::get<ZentoLoopbackFailure>(got).kind, ZentoLoopbackFailure::Kind::timedOut);
    // 950 ms instead of 1000 leaves some slack for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(950));
    // Comparisons with NaN are false, so it can slip past a plain lower or upper limit. It has to
    // end in a time-out as well.
    got = ZentoLoopbackHTTP::blockingAcceptLoop(listenFD, expectedState, std::nan(""), signal);
    EXPECT_EQ(std::get<ZentoLoopbackFailure>(got).kind, ZentoLoopbackFailure::Kind::timedOut);
}

TEST_F(LoopbackWait, CancellingBeforeOrDuringTheWaitEndsIt) {
    // The signal keeps its state, so cancelling before the loop starts is not lost, and the call
    // returns without using its 30 s.
    signal.cancel();
    auto got = ZentoLoopbackHTTP::blockingAcceptLoop(listenFD, expectedState, 30, signal);
    EXPECT_EQ(std::get<ZentoLoopbackFailure>(got).kind, ZentoLoopbackFailure::Kind::cancelled);

    // Cancelling the awaiting coroutine wakes the loop through the pipe.
    asio::io_context io;
    asio::cancellation_signal cancel;
    std::optional<ZentoLoopbackWaitResult> awaited;
    auto fresh = std::make_shared<ZentoLoopbackCancelSignal>();
    asio::co_spawn(io, ZentoLoopbackHTTP::awaitCallback(listenFD, expectedState, 30, fresh),
                   asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr error, ZentoLoopbackWaitResult r) {
                       // Cancellation arrives as an ordinary result of kind cancelled, not as an
                       // exception.
                       ASSERT_FALSE(error);
                       awaited = std::move(r);
                   }));
    // Runs the coroutine up to its wait; awaited must still be empty then, or the cancel below
    // would prove nothing. Running out of time does not stop the context, so run() can go on
    // without a restart.
    io.run_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(awaited);
    cancel.emit(asio::cancellation_type::terminal);
    io.run();
    ASSERT_TRUE(awaited);
    EXPECT_EQ(std::get<ZentoLoopbackFailure>(*awaited).kind, ZentoLoopbackFailure::Kind::cancelled);
    // The emitted cancellation was passed on to the loop's own signal, which is what ends the
    // blocking wait.
    EXPECT_TRUE(fresh->isCancelled());
}

TEST_F(LoopbackWait, AwaitCallbackDeliversTheHit) {
    asio::io_context io;
    auto fresh = std::make_shared<ZentoLoopbackCancelSignal>();
    auto future = asio::co_spawn(io, ZentoLoopbackHTTP::awaitCallback(listenFD, expectedState, 30, fresh),
                                 asio::use_future);
    // The browser needs its own thread because run() occupies this one until the coroutine ends.
    // It may connect early: the listener is already bound, so the connection just queues.
    std::thread browser([&] { EXPECT_EQ(browse(port, get("/?code=c0de&state=st4te")), "ok"); });
    io.run();
    auto hit = std::get<ZentoLoopbackCallbackHit>(future.get());
    EXPECT_EQ(hit.code, "c0de");
    // Answering and closing must come before join(), since browse() returns only once the socket
    // is closed.
    ZentoLoopbackHTTP::writeRawResponse(hit.clientFD, "ok");
    ::close(hit.clientFD);
    browser.join();
}

TEST(PKCECrypto, RandomStringsAndTheS256Challenge) {
    // The verifier and challenge are the example pair of RFC 7636. The hash is taken over the
    // verifier's text, not over the bytes it encodes.
    EXPECT_EQ(ZentoPKCECrypto::sha256Base64URL("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // Without padding the length is the bit count divided by 6, rounded up: 32 bytes are 256 bits
    // and give 43 characters, 16 give 22, 1 gives 2 and 0 gives an empty string.
    for (auto [bytes, length] : {std::pair{32, 43}, {16, 22}, {0, 0}, {1, 2}}) {
        std::string text = ZentoPKCECrypto::randomBase64URL(static_cast<std::size_t>(bytes));
        EXPECT_EQ(text.size(), static_cast<std::size_t>(length));
        // The URL alphabet has no "+" or "/", and no "=" is appended, so the text can go into a
        // query without escaping.
        EXPECT_EQ(text.find_first_of("+/="), std::string::npos);
    }
    EXPECT_NE(ZentoPKCECrypto::randomBase64URL(32), ZentoPKCECrypto::randomBase64URL(32));
}
