/*
 * Exercises account sign-in through a manager and a store against a scripted HTTP peer on the
 * loopback interface, with the account file kept under the test's home folder. Browser tests block
 * in the manager's coroutine while a second thread visits the loopback port named in the connect
 * address, so the tab's page and the sign-in's outcome can be compared. Store tests pump the
 * shared main executor until a condition holds, and they replace the clock and the waits of the
 * device poll. A reply must be scripted before the request that needs it goes out.
 */
#include "CreditsTestHome.hpp"
#include "ZentoKit/Cloud/ZentoCreditsAccountManager.hpp"
#include "ZentoKit/Cloud/ZentoCreditsAccountStore.hpp"
#include "ZentoKit/Cloud/ZentoCreditsError.hpp"
#include "ZentoKit/Cloud/ZentoPKCECrypto.hpp"

#include "Platform/HTTPClient.hpp"
#include "Platform/MainExecutor.hpp"
#include "Support/LoopbackHTTPPeer.hpp"
#include "Support/TestSupport.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using zentokit::ZentoCreditAccountProfile;
using zentokit::ZentoCreditsAccountManager;
using zentokit::ZentoCreditsAccountStore;
using zentokit::ZentoCreditsError;
using zentokit::ZentoLanguage;
using zentotest::runAwaitable;
using zentotest::ScriptedReply;

namespace {

constexpr const char* kSignInProfile = R"({"email": "dev@example.com", "available_micros": 5000000})";

using zentotest::connectTo;

// Plays the browser: follows the portal's redirect to the loopback port with
// these query items and returns the page the tab ends on.
std::string comeBack(std::uint16_t port, const std::string& query) {
    int fd = connectTo(port);
    if (fd < 0) return "<refused>";
    std::string request = "GET /?" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string page;
    char buffer[4096];
    // Reads until recv returns 0 or an error, so the page is complete only once the listener
    // closes the connection. A listener that kept it open would hold this thread, and with it the
    // join in runBrowserSignIn.
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) page.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return page;
}

// The query items of an address, in order.
std::vector<std::pair<std::string, std::string>> queryOf(const std::string& address) {
    std::vector<std::pair<std::string, std::string>> items;
    std::string query = address.substr(address.find('?') + 1);
    std::size_t start = 0;
    // The bound includes query.size(), so "a=1&" yields ("a", "1") and then an empty pair. An item
    // with no "=" appears as both name and value, and percent escapes stay as they are.
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        std::string item = query.substr(start, end - start);
        items.emplace_back(item.substr(0, item.find('=')), item.substr(item.find('=') + 1));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return items;
}

std::uint16_t portOf(const std::string& address) {
    auto items = queryOf(address);
    return static_cast<std::uint16_t>(std::stoi(items.at(0).second.substr(std::string("http://127.0.0.1:").size())));
}

// Takes the place of the desktop's browser: addresses are recorded in order and nothing is
// launched. The mutex lets the manager call from another thread while a test reads, and all()
// hands out a copy taken under the lock.
struct SignInRecordingOpener {
    std::mutex mutex;
    std::vector<std::string> opened;
    void install(ZentoCreditsAccountManager& manager) {
        manager.setURLOpener([this](const std::string& url) {
            std::lock_guard guard(mutex);
            opened.push_back(url);
        });
    }
    std::vector<std::string> all() {
        std::lock_guard guard(mutex);
        return opened;
    }
};

class SignIn : public zentotest::CreditsTestHome {
protected:
    // Declared before the manager, whose initializer asks it for the base URL; members are built
    // in declaration order.
    zentotest::LoopbackHTTPPeer peer;
    std::shared_ptr<ZentoCreditsAccountManager> manager = std::make_shared<ZentoCreditsAccountManager>(
        home / "account", std::nullopt, peer.baseURL(), &client);
    SignInRecordingOpener opener;

    void SetUp() override {
        ZentoLanguage::setCurrent(ZentoLanguage::en);
        opener.install(*manager);
    }
    std::optional<std::string> savedToken() { return runAwaitable(manager->savedToken()); }
    std::string portal() const { return peer.baseURL() + "/portal/"; }
};

// Runs the manager's browser sign-in while a browser thread answers the
// connect address with the given query (where "STATE" stands for the state).
struct BrowserRun {
    std::string address;
    std::string page;
    std::string token;
    std::exception_ptr error;
};
// Blocks the calling thread until the sign-in ends. A failure is kept in run.error instead of
// being thrown on, because the browser thread has to be joined first and the tests also look at
// the page the tab got.
BrowserRun runBrowserSignIn(ZentoCreditsAccountManager& manager, const std::string& portal, std::string query) {
    BrowserRun run;
    std::thread browser;
    // Called with the connect address while the sign-in is under way. comeBack waits for a page
    // that the sign-in itself must send, so it gets its own thread; run inline, it would hold the
    // sign-in up.
    auto ready = [&](const std::string& address) {
        run.address = address;
        std::string state;
        for (auto& [name, value] : queryOf(address)) {
            if (name == "state") state = value;
        }
        // Only the first "STATE" is replaced: "code=old&state=STATE" becomes "code=old&state="
        // plus the value read from the address. A query without the word is sent unchanged.
        auto at = query.find("STATE");
        if (at != std::string::npos) query.replace(at, 5, state);
        browser = std::thread([&run, port = portOf(address), query] { run.page = comeBack(port, query); });
    };
    try {
        run.token = runAwaitable(manager.startOneClickSignIn(portal, 30, true, false, ready));
    } catch (...) {
        run.error = std::current_exception();
    }
    // Needed on success and on failure: destroying a joinable std::thread ends the program. If the
    // sign-in failed before reporting an address, no thread was started and joinable() is false.
    if (browser.joinable()) browser.join();
    return run;
}

ZentoCreditsError::Kind kindOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ZentoCreditsError& e) {
        return e.kind();
    }
}

} // namespace

TEST_F(SignIn, BrowserSignInExchangesTheCodeAndAnswersTheTab) {
    peer.script("/v1/connect/token", ScriptedReply::json(200, R"({"access_token": "tok-1"})"));
    auto run = runBrowserSignIn(*manager, portal(), "code=the-code&state=STATE");
    ASSERT_FALSE(run.error);
    EXPECT_EQ(run.token, "tok-1");
    EXPECT_EQ(savedToken(), "tok-1");
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(run.page.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(run.page.find("✓ Kelvane Account Connected"), std::string::npos);

    // One "/" before the connect page, the five items in order, the
    // challenge of the verifier the gateway received.
    EXPECT_EQ(run.address.rfind(peer.baseURL() + "/portal/baglan?redirect_uri=http://127.0.0.1:", 0), 0u);
    auto items = queryOf(run.address);
    ASSERT_EQ(items.size(), 5u);
    std::vector<std::string> names;
    for (auto& item : items) names.push_back(item.first);
    EXPECT_EQ(names, (std::vector<std::string>{"redirect_uri", "code_challenge", "code_challenge_method", "state",
                                               "client"}));
    EXPECT_EQ(items[2].second, "S256");
    EXPECT_EQ(items[4].second.find(' '), std::string::npos);
    // The opener merely records the portal address and never fetches it, so the peer's first
    // request is already the code exchange.
    auto exchange = nlohmann::json::parse(peer.requests().at(0).body);
    EXPECT_EQ(exchange["code"], "the-code");
    EXPECT_EQ(items[1].second, zentokit::ZentoPKCECrypto::sha256Base64URL(exchange["code_verifier"].get<std::string>()));
    EXPECT_EQ(opener.all(), std::vector<std::string>{run.address});
}

TEST_F(SignIn, ARefusedCodeLeavesTheTabOnTheFailurePageAndNoToken) {
    peer.script("/v1/connect/token", ScriptedReply::json(400, R"({"error": "invalid_grant"})"));
    auto run = runBrowserSignIn(*manager, portal(), "code=old&state=STATE");
    ASSERT_TRUE(run.error);
    try {
        std::rethrow_exception(run.error);
    } catch (const ZentoCreditsError& error) {
        EXPECT_EQ(error, ZentoCreditsError::serverError(400, R"({"error": "invalid_grant"})"));
    }
    // The tab is answered after the exchange, so its status line can carry the gateway's refusal.
    EXPECT_EQ(run.page.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u);
    EXPECT_NE(run.page.find("Connection code expired or invalid"), std::string::npos);
    EXPECT_EQ(savedToken(), std::nullopt);
}

namespace {

// Account files that exist but cannot be decoded, each as it is left on disk.
struct UndecodableAccountFile {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
};
std::vector<UndecodableAccountFile> undecodableAccountFiles() {
    auto text = [](std::string contents) {
        return [contents](const std::filesystem::path& file) { zentotest::writeFile(file, contents); };
    };
    // The truncated text ends inside a string. 42 and the array are valid JSON but not objects.
    // The large file is a well-formed object of 1,048,576 + 17 bytes, so its size alone is the
    // obstacle.
    return {
        {"truncated", text(R"({"other-app": "keep)")},
        {"another program's number", text("42")},
        {"an array", text(R"(["a", "b"])")},
        {"over 1 MiB", text(R"({"other-app": ")" + std::string(1024 * 1024, 'x') + "\"}")},
        {"a FIFO", [](const auto& file) {
             // mkfifo does not create missing parent folders. Opening a FIFO for reading normally
             // blocks until a writer appears, so code that opened the account file without
             // checking its type could hang here.
             std::filesystem::create_directories(file.parent_path());
             ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
         }},
        {"a folder", [](const auto& file) { std::filesystem::create_directories(file); }},
    };
}

// What an account file holds now, to show that it was left alone.
std::string accountFileState(const std::filesystem::path& file) {
    // Contents are read for regular files only, since reading a FIFO could block and a folder has
    // no text. For those the type number still reveals a replacement by an ordinary file.
    if (std::filesystem::is_regular_file(file)) return zentotest::readFile(file);
    return std::to_string(static_cast<int>(std::filesystem::status(file).type()));
}

std::string descriptionOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ZentoCreditsError& e) {
        return e.errorDescription();
    } catch (const std::exception& e) {
        return std::string("not a credits error: ") + e.what();
    }
}

} // namespace

TEST_F(SignIn, ATokenThatCannotBeSavedFailsTheSignInAndTheTabSaysWhy) {
    const auto file = manager->primaryAccountFile();
    peer.script("/v1/connect/token", ScriptedReply::json(200, R"({"access_token": "tok-1"})"));
    peer.script("/v1/device/token", ScriptedReply::json(200, R"({"access_token": "dev-tok"})"));
    for (const auto& c : undecodableAccountFiles()) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file);
        c.make(file);
        const std::string before = accountFileState(file);

        auto run = runBrowserSignIn(*manager, portal(), "code=the-code&state=STATE");
        ASSERT_TRUE(run.error);
        const std::string message = descriptionOf(run.error);
        EXPECT_NE(message.find("Could not save the Kelvane account token in " + file.string()), std::string::npos)
            << message;
        // The gateway did hand out a token here; the 500 reports the failed save, not a failed
        // exchange.
        EXPECT_EQ(run.page.rfind("HTTP/1.1 500 Internal Server Error\r\n", 0), 0u) << run.page.substr(0, 80);
        EXPECT_NE(run.page.find("Kelvane account not saved"), std::string::npos);
        EXPECT_NE(run.page.find(file.string()), std::string::npos);
        EXPECT_EQ(run.page.find("Connected"), std::string::npos);

        // A device approval is no different.
        try {
            // pollDeviceSignIn saves an approved token itself, so it meets the same file and must
            // throw instead of returning the approval.
            runAwaitable(manager->pollDeviceSignIn("dc"));
            ADD_FAILURE() << "the approval reported success";
        } catch (const ZentoCreditsError& error) {
            EXPECT_NE(error.errorDescription().find(file.string()), std::string::npos) << error.errorDescription();
        }
        // Both attempts must leave the entry untouched, as it may hold another program's data.
        // Looking for a token in it gives none instead of throwing.
        EXPECT_EQ(accountFileState(file), before);
        EXPECT_EQ(savedToken(), std::nullopt);
    }
}

TEST_F(SignIn, APortalThatIsNoWebAddressOpensNothing) {
    for (std::string portalBase : {"file:///etc", "javascript:alert(1)", "", "ftp://127.0.0.1"}) {
        // Stays false when the portal is refused before a connect address is reported. The empty
        // string is refused too and is not replaced by the default portal.
        bool reported = false;
        try {
            runAwaitable(manager->startOneClickSignIn(portalBase, 30, true, false,
                                                      [&](const std::string&) { reported = true; }));
            ADD_FAILURE() << portalBase;
        } catch (const ZentoCreditsError& error) {
            EXPECT_EQ(error.kind(), ZentoCreditsError::Kind::invalidGatewayURL) << portalBase;
        }
        EXPECT_FALSE(reported);
    }
    EXPECT_TRUE(opener.all().empty());
}

TEST_F(SignIn, CancellingTheWaitingCoroutineClosesThePort) {
    asio::io_context io;
    asio::cancellation_signal cancel;
    std::string address;
    std::exception_ptr error;
    bool done = false;
    asio::co_spawn(io,
                   manager->startOneClickSignIn(portal(), 30, false, false,
                                                [&](const std::string& a) { address = a; }),
                   asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e, std::string) {
                       error = e;
                       done = true;
                   }));
    while (address.empty()) io.run_one_for(100ms);
    io.run_for(50ms);
    EXPECT_FALSE(done);
    cancel.emit(asio::cancellation_type::terminal);
    // run() returns when no work is left, so a wait that ignored the cancellation would delay this
    // return.
    io.run();
    ASSERT_TRUE(done);
    EXPECT_EQ(kindOf(error), ZentoCreditsError::Kind::signInCancelled);
    EXPECT_EQ(connectTo(portOf(address)), -1);
    // The third argument was false, so the address was reported to the callback but not handed to
    // the opener.
    EXPECT_TRUE(opener.all().empty());
}

TEST_F(SignIn, DevicePollAnswersMapToOutcomes) {
    using Case = zentokit::ZentoDevicePollResult;
    // A row with no expected value means the poll must throw a server error with the same status
    // and body; an empty token in a 200 reply is such a case. The approval has to stay last,
    // because the checks after the loop read the token it saves and the last request.
    const std::vector<std::tuple<int, std::string, std::optional<Case>>> cases = {
        {400, R"({"error": "authorization_pending"})", Case::pending()},
        {400, R"({"error": "slow_down"})", Case::slowDown()},
        {403, R"({"error": "access_denied"})", Case::denied()},
        {400, R"({"error": "expired_token"})", Case::expired()},
        {400, R"({"error": "invalid_grant"})", Case::expired()},
        {400, R"({"error": "teapot"})", std::nullopt},
        {200, R"({"access_token": ""})", std::nullopt},
        {200, R"({"access_token": "dev-tok"})", Case::approved("dev-tok")},
    };
    for (const auto& [status, body, expected] : cases) {
        SCOPED_TRACE(body);
        peer.script("/v1/device/token", ScriptedReply::json(status, body));
        if (expected) {
            EXPECT_EQ(runAwaitable(manager->pollDeviceSignIn("dc")), *expected);
        } else {
            try {
                runAwaitable(manager->pollDeviceSignIn("dc"));
                ADD_FAILURE();
            } catch (const ZentoCreditsError& error) {
                EXPECT_EQ(error, ZentoCreditsError::serverError(status, body));
            }
        }
    }
    EXPECT_EQ(savedToken(), "dev-tok");
    auto request = peer.requests().back();
    EXPECT_EQ(nlohmann::json::parse(request.body), nlohmann::json({{"device_code", "dc"}}));
    for (auto& [name, value] : request.headers) {
        EXPECT_NE(name, "Authorization");
        EXPECT_NE(name, "X-Tarvix-App");
    }
}

namespace {

// The store on the main executor with a virtual clock for the device poll.
class StoreSignIn : public SignIn {
protected:
    std::chrono::steady_clock::time_point virtualNow{};
    std::vector<long> gaps;
    std::function<void(std::size_t)> onSleep; // called with the number of waits so far
    // Declared last so that it is destroyed first: its timing callbacks use the clock, the gaps
    // and onSleep above.
    ZentoCreditsAccountStore store{manager};

    void SetUp() override {
        SignIn::SetUp();
        // The replaced wait moves virtualNow and returns without a timer, so minutes of polling
        // take no real time.
        store.setDevicePollTiming([this] { return virtualNow; },
                                  [this](std::chrono::seconds interval) -> asio::awaitable<void> {
                                      gaps.push_back(static_cast<long>(interval.count()));
                                      virtualNow += interval;
                                      // Runs after the wait is counted and the clock advanced but
                                      // before the poll that follows, so a test can change the
                                      // reply that this very poll receives.
                                      if (onSleep) onSleep(gaps.size());
                                      co_return;
                                  });
        peer.script("/v1/me", ScriptedReply::json(200, kSignInProfile));
    }
    void TearDown() override {
        // Cancelled coroutines unwind only when the executor runs, so it is pumped for 100 ms
        // while the fixture's members still exist. The executor is shared, and handlers left on it
        // could reach a later test.
        store.cancelPendingSignIn();
        platform::MainExecutor::shared().runUntil([] { return false; }, 100ms);
    }
    bool runUntil(const std::function<bool()>& predicate) {
        return platform::MainExecutor::shared().runUntil(predicate, 30s);
    }
    // Exceptions are dropped, so the caller must check the store's state. Waiting here also keeps
    // done alive until the handler has written it.
    void onMain(asio::awaitable<void> operation) {
        bool done = false;
        asio::co_spawn(platform::MainExecutor::shared().executor(), std::move(operation),
                       [&](std::exception_ptr) { done = true; });
        ASSERT_TRUE(runUntil([&] { return done; }));
    }
    // If the operation throws, Asio passes a value-initialized T beside the exception, so for bool
    // a false may mean either a refusal or an exception.
    template <typename T> T onMain(asio::awaitable<T> operation) {
        std::optional<T> result;
        asio::co_spawn(platform::MainExecutor::shared().executor(), std::move(operation),
                       [&](std::exception_ptr, T value) { result = value; });
        EXPECT_TRUE(runUntil([&] { return result.has_value(); }));
        return *result;
    }
    void scriptDeviceCode(int expiresIn, int interval) {
        nlohmann::json reply = {{"device_code", "dc"},
                                {"user_code", "ABCD-EFGH"},
                                {"verification_uri", peer.baseURL() + "/device"},
                                {"verification_uri_complete", "javascript:alert(1)"},
                                {"expires_in", expiresIn},
                                {"interval", interval}};
        peer.script("/v1/device/code", ScriptedReply::json(200, reply.dump()));
    }
    // A flow has ended when the flag and both pending values are clear; tests wait on this because
    // the start calls return before the flow is over.
    bool idle() const { return !store.isSigningIn && !store.pendingDeviceSignIn.get() && !store.pendingConnectURL.get(); }
};

} // namespace

TEST_F(StoreSignIn, SlowDownAnswersStretchThePollUntilTheCodeExpires) {
    scriptDeviceCode(30, 1);
    peer.script("/v1/device/token", ScriptedReply::json(400, R"({"error": "slow_down"})"));
    store.startDeviceSignIn();
    EXPECT_TRUE(store.isSigningIn);
    ASSERT_TRUE(runUntil([&] { return idle(); }));
    // The 1 s interval is raised to 3 s and each slow_down adds 3 s. The waits end at 3, 9, 18,
    // 30, 45 and 63 s, so polling runs on past the 30 s of the reply: the limit in force lies
    // between 45 and 63 s.
    EXPECT_EQ(gaps, (std::vector<long>{3, 6, 9, 12, 15, 18}));
    EXPECT_EQ(store.lastError.get(), "Device approval code expired.");
    // The complete address is no web address: the plain one opens instead.
    EXPECT_EQ(opener.all(), std::vector<std::string>{peer.baseURL() + "/device"});
    auto start = nlohmann::json::parse(peer.requests().at(0).body);
    EXPECT_TRUE(start["client"].get<std::string>().ends_with(" Linux")) << start;

    // virtualNow is not reset and stands at 63 s, so the second lifetime has to count from the
    // start of its own flow.
    gaps.clear();
    scriptDeviceCode(120, 1);
    store.startDeviceSignIn();
    ASSERT_TRUE(runUntil([&] { return idle(); }));
    // 18 + 3 would be 21, so the interval stops at 20. Counted from this flow's start, the eighth
    // wait ends at 103 s and the ninth at 123 s, the first one past the 120 s of the code.
    EXPECT_EQ(gaps, (std::vector<long>{3, 6, 9, 12, 15, 18, 20, 20, 20}));
}

TEST_F(StoreSignIn, ALongIntervalIsKeptUntilASlowDownCapsIt) {
    scriptDeviceCode(600, 30);
    peer.script("/v1/device/token", ScriptedReply::json(400, R"({"error": "authorization_pending"})"));
    // Poll 1 sees authorization_pending and keeps 30 s; poll 2 already gets slow_down and cuts the
    // interval to 20 s; poll 3 gets it again; poll 4 receives the token. That gives the waits 30,
    // 30, 20, 20.
    onSleep = [this](std::size_t waits) {
        if (waits == 2) peer.script("/v1/device/token", ScriptedReply::json(400, R"({"error": "slow_down"})"));
        if (waits == 4) peer.script("/v1/device/token", ScriptedReply::json(200, R"({"access_token": "dev"})"));
    };
    store.startDeviceSignIn();
    ASSERT_TRUE(runUntil([&] { return idle(); }));
    EXPECT_EQ(gaps, (std::vector<long>{30, 30, 20, 20}));
    EXPECT_EQ(store.lastError.get(), std::nullopt);
    EXPECT_TRUE(store.isSignedIn);
    EXPECT_EQ(store.profile.get()->email, "dev@example.com");
}

TEST_F(StoreSignIn, DeviceOutcomesEndWithTheirMessage) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"error": "access_denied"})", "Device connection was denied."},
        {R"({"error": "expired_token"})", "Device approval code expired."},
        {R"({"error": "teapot"})", ZentoCreditsError::serverError(400, R"({"error": "teapot"})").errorDescription()},
    };
    for (const auto& [body, message] : cases) {
        SCOPED_TRACE(body);
        scriptDeviceCode(300, 5);
        peer.script("/v1/device/token", ScriptedReply::json(400, body));
        gaps.clear();
        store.startDeviceSignIn();
        ASSERT_TRUE(runUntil([&] { return idle(); }));
        EXPECT_EQ(store.lastError.get(), message);
        // A single wait shows that the flow waits before its first poll and stops at the first
        // final answer.
        EXPECT_EQ(gaps.size(), 1u);
    }
}

TEST_F(StoreSignIn, ADeviceSignInReplacesAWaitingBrowserSignInSilently) {
    peer.script("/v1/device/token", ScriptedReply::json(400, R"({"error": "authorization_pending"})"));
    store.profile = ZentoCreditAccountProfile{};
    store.profile.set([&] {
        ZentoCreditAccountProfile p;
        p.portalUrl = portal();
        return p;
    }());
    store.startOneClickSignIn();
    ASSERT_TRUE(runUntil([&] { return store.pendingConnectURL.get().has_value(); }));
    // Read now, because the device sign-in clears pendingConnectURL while the port is still needed
    // for the probe below.
    const std::uint16_t browserPort = portOf(*store.pendingConnectURL.get());

    // The device flow waits in its first poll interval until released.
    scriptDeviceCode(300, 5);
    bool release = false;
    // This wait uses a real 20 ms timer and leaves virtualNow alone, so the code cannot expire
    // while the flow is held.
    store.setDevicePollTiming([this] { return virtualNow; }, [&](std::chrono::seconds) -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor, 20ms);
        while (!release) {
            timer.expires_after(20ms);
            co_await timer.async_wait(asio::use_awaitable);
        }
    });
    store.startDeviceSignIn();
    // The browser flow ends: its port closes, and it leaves the new flow alone.
    ASSERT_TRUE(runUntil([&] {
        int fd = connectTo(browserPort);
        if (fd >= 0) ::close(fd);
        return fd < 0 && store.pendingDeviceSignIn.get().has_value();
    }));
    // The predicate never holds, so this pumps for the full 200 ms and gives the replaced flow
    // time to run late handlers that might clear the new flow's state.
    platform::MainExecutor::shared().runUntil([] { return false; }, 200ms);
    EXPECT_TRUE(store.isSigningIn);
    EXPECT_TRUE(store.pendingDeviceSignIn.get().has_value());
    EXPECT_EQ(store.pendingConnectURL.get(), std::nullopt);
    EXPECT_EQ(store.lastError.get(), std::nullopt);

    // A blank pasted code leaves the running sign-in alone.
    EXPECT_FALSE(onMain(store.saveManualToken(" \n\t ")));
    EXPECT_EQ(store.lastError.get(), "Please paste a valid Kelvane token.");
    EXPECT_TRUE(store.isSigningIn);

    // A pasted code is stored trimmed, and replaces the running sign-in.
    EXPECT_TRUE(onMain(store.saveManualToken("  pasted-code\n")));
    EXPECT_EQ(savedToken(), "pasted-code");
    EXPECT_TRUE(idle());
    // Lets the held wait finish while release, captured by reference, still exists. The replaced
    // flow must then end without bringing its state back.
    release = true;
    platform::MainExecutor::shared().runUntil([] { return false; }, 200ms);
    EXPECT_TRUE(idle());
}

TEST_F(StoreSignIn, APastedCodeThatCannotBeSavedIsReportedNotSignedIn) {
    const auto file = manager->primaryAccountFile();
    for (const auto& c : undecodableAccountFiles()) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file);
        c.make(file);
        EXPECT_FALSE(onMain(store.saveManualToken("pasted-code")));
        EXPECT_FALSE(store.isSignedIn);
        ASSERT_TRUE(store.lastError.get());
        EXPECT_NE(store.lastError.get()->find(file.string()), std::string::npos) << *store.lastError.get();
    }
    // A readable file, but a code that is not UTF-8 text.
    std::filesystem::remove_all(file);
    // The byte 0xff cannot occur in UTF-8. The unreadable entry is removed first, so the error has
    // to come from the code itself.
    EXPECT_FALSE(onMain(store.saveManualToken("pasted-\xff-code")));
    ASSERT_TRUE(store.lastError.get());
    EXPECT_NE(store.lastError.get()->find("not UTF-8"), std::string::npos) << *store.lastError.get();
    EXPECT_EQ(savedToken(), std::nullopt);
}

TEST_F(StoreSignIn, SignOutWithTheGatewayStopped) {
    // Shares the account folder with the fixture's manager but points to port 1, where normally
    // nothing listens, so calls to the gateway fail.
    auto offline = std::make_shared<ZentoCreditsAccountManager>(home / "account", std::nullopt,
                                                                "http://127.0.0.1:1", &client);
    ZentoCreditsAccountStore signedIn{offline};
    runAwaitable(offline->saveToken("tok"));
    signedIn.isSignedIn = true;
    signedIn.lastError = std::string("old");
    onMain(signedIn.signOut());
    EXPECT_FALSE(signedIn.isSignedIn);
    EXPECT_EQ(signedIn.lastError.get(), std::nullopt);
    // Sign-out finishes locally: the sync time is set and the token is gone although the gateway
    // could not be reached.
    EXPECT_TRUE(signedIn.lastSyncedAt.get().has_value());
    EXPECT_EQ(runAwaitable(offline->savedToken()), std::nullopt);
}

TEST_F(StoreSignIn, OneBudgetCallAtATimeAndTheCurrentApplicationByDefault) {
    runAwaitable(manager->saveToken("tok"));
    const std::string app = store.currentAppName();
    ScriptedReply slow = ScriptedReply::json(204, "");
    slow.body = {{"", 300ms}};
    peer.script("/v1/app-budgets/" + app, slow);

    std::optional<bool> first;
    // Spawned directly because onMain would pump until the call ended, leaving nothing for the
    // second call to overlap with. The blank name selects the current application, as the DELETE
    // target below confirms.
    asio::co_spawn(platform::MainExecutor::shared().executor(), store.deleteAppBudget(std::string("  ")),
                   [&](std::exception_ptr, bool value) { first = value; });
    ASSERT_TRUE(runUntil([&] { return store.isSavingBudget.get(); }));
    EXPECT_FALSE(onMain(store.deleteAppBudget(std::string("Other"))));
    ASSERT_TRUE(runUntil([&] { return first.has_value(); }));
    EXPECT_TRUE(*first);
    EXPECT_FALSE(store.isSavingBudget);
    bool deleted = false;
    for (auto& request : peer.requests()) {
        if (request.method == "DELETE") {
            EXPECT_EQ(request.target, "/v1/app-budgets/" + app);
            deleted = true;
        }
    }
    EXPECT_TRUE(deleted);
}

TEST_F(StoreSignIn, PortalPagesFollowTheLanguageAndTheProfile) {
    // With no profile loaded the default portal is used. Turkish has its own page name without a
    // language segment, while German gets the "/en" page.
    store.openTopUpPage(ZentoLanguage::tr);
    store.openBudgetsPage(ZentoLanguage::de);
    ZentoCreditAccountProfile profile;
    profile.portalUrl = "http://127.0.0.1:9/p/";
    store.profile = profile;
    store.openTopUpPage(ZentoLanguage::en);
    // This address opens nothing and does not fall back to the default portal, so four calls leave
    // three entries.
    profile.portalUrl = "javascript:alert(1)//";
    store.profile = profile;
    store.openTopUpPage(ZentoLanguage::en);
    const std::string base(ZentoCreditsAccountManager::defaultPortalURL);
    EXPECT_EQ(opener.all(), (std::vector<std::string>{base + "/kredi", base + "/en/usage",
                                                      "http://127.0.0.1:9/p/en/credits"}));
}
