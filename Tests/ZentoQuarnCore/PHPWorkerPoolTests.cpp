#include "HTTPServerTestSupport.hpp"
#include "NetworkTestSupport.hpp"
#include "PHPTestSupport.hpp"

#include "Platform/LoopbackPortProbe.hpp"
#include "Platform/ProcessTree.hpp"
#include "Platform/ServerRuntime.hpp"
#include "Platform/Subprocess.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoQuarnCore/Engine/PHPWorkerError.hpp"
#include "ZentoQuarnCore/Engine/PHPWorkerPool.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <csignal>
#include <fstream>
#include <future>
#include <set>
#include <mutex>
#include <thread>

using namespace zentoquarn;
using namespace zentotest;

namespace {

// One request to a worker, read until it closes the connection.
std::string fetch(std::uint16_t port, const std::string& target, const std::string& extraHeaders = {}) {
    RawClient client(port);
    client.send("GET " + target + " HTTP/1.1\r\nHost: shop.test\r\n" + extraHeaders + "Connection: close\r\n\r\n");
    return client.readToEnd();
}

std::string bodyOf(const std::string& reply) {
    const auto end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

int statusOf(const std::string& reply) { return reply.size() > 12 ? std::stoi(reply.substr(9, 3)) : 0; }

// The id of our own child process whose command line names `port`.
pid_t workerProcessID(std::uint16_t port) {
    for (pid_t child : platform::childProcessIDs(::getpid())) {
        std::ifstream file("/proc/" + std::to_string(child) + "/cmdline");
        std::string commandLine((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (commandLine.find("127.0.0.1:" + std::to_string(port)) != std::string::npos) return child;
    }
    return 0;
}

class PHPWorkerPoolTest : public ::testing::Test {
protected:
    TempDir temp;
    platform::ServerRuntime runtime{"php-pool-test", 1};
    std::shared_ptr<PHPWorkerPool> pool = PHPWorkerPool::make(temp.path() / "runtime", std::nullopt, 60, 0.2);
    LocalSite site = makePHPProject(temp.path() / "shop");

    std::mutex lock;
    std::vector<int> counts;

    void SetUp() override {
        pool->setOnWorkerCountChanged([this](int count) {
            std::lock_guard guard(lock);
            counts.push_back(count);
        });
    }
    void TearDown() override { pool->stopAll(); }

    std::uint16_t port(const LocalSite& forSite) { return runOn(runtime, pool->ensureWorkerPort(forSite)); }
    std::vector<int> recordedCounts() {
        std::lock_guard guard(lock);
        return counts;
    }
};

TEST_F(PHPWorkerPoolTest, StartsOneWorkerPerSiteAndReusesIt) {
    const std::uint16_t first = port(site);
    EXPECT_EQ(port(site), first);
    EXPECT_EQ(pool->activeWorkerCount(), 1);
    EXPECT_EQ(pool->activeSiteIDs(), std::set<platform::UUID>{site.id});
    EXPECT_EQ(recordedCounts(), std::vector<int>{1}) << "reuse fires no callback";
    EXPECT_TRUE(std::filesystem::is_regular_file(temp.path() / "runtime" / "zentoquarn-router.php"));

    const std::string reply = fetch(first, "/");
    EXPECT_EQ(statusOf(reply), 200);
    EXPECT_EQ(bodyOf(reply), "front|/index.php|/index.php|off||shop.test|shop.test|");

    // A changed document root replaces the worker and stops the old tree.
    const pid_t oldWorker = workerProcessID(first);
    ASSERT_GT(oldWorker, 0);
    LocalSite moved = site;
    moved.documentRoot = (temp.path() / "shop" / "public" / "docs").string();
    const std::uint16_t second = port(moved);
    EXPECT_TRUE(eventually([&] { return !platform::isProcessAlive(oldWorker); }));
    EXPECT_EQ(bodyOf(fetch(second, "/")), "docs|/index.php");
    EXPECT_EQ(pool->activeWorkerCount(), 1);
}

// Requests that arrive together for a site without a worker start one and
// all get its port. A running worker keeps the PHP binary found at its start,
// with no search per request, so the file going away later does not move the
// site; a site that asks for another binary gets a new worker.
TEST_F(PHPWorkerPoolTest, StartsOnceForRequestsTogetherAndKeepsTheBinaryItFound) {
    const auto phpLink = temp.path() / "bin" / "php";
    std::filesystem::create_directories(phpLink.parent_path());
    const std::string systemPHP = zentotest::runProgram("sh", {"-c", "command -v php"}).out;
    ASSERT_FALSE(systemPHP.empty());
    std::filesystem::create_symlink(systemPHP.substr(0, systemPHP.find('\n')), phpLink);
    LocalSite linked = site;
    linked.phpBinaryPath = phpLink.string();

    platform::ServerRuntime requests{"php-pool-requests", 4};
    std::vector<std::future<std::uint16_t>> started;
    for (int i = 0; i < 8; ++i) {
        started.push_back(asio::co_spawn(requests.executor(), pool->ensureWorkerPort(linked), asio::use_future));
    }
    std::set<std::uint16_t> ports;
    for (auto& future : started) {
        ASSERT_EQ(future.wait_for(kNetworkWait), std::future_status::ready);
        ports.insert(future.get());
    }
    ASSERT_EQ(ports.size(), 1u);
    const std::uint16_t first = *ports.begin();
    EXPECT_EQ(recordedCounts(), std::vector<int>{1});
    EXPECT_EQ(statusOf(fetch(first, "/")), 200);

    std::filesystem::remove(phpLink);
    EXPECT_EQ(port(linked), first);
    EXPECT_EQ(pool->activeWorkerCount(), 1);

    LocalSite other = linked;
    other.phpBinaryPath = std::nullopt;
    const std::uint16_t second = port(other);
    EXPECT_NE(second, first);
    EXPECT_EQ(statusOf(fetch(second, "/")), 200);
    EXPECT_EQ(pool->activeWorkerCount(), 1);
}

TEST_F(PHPWorkerPoolTest, RouterServesFilesRefusesHiddenPathsAndRunsTheFrontController) {
    const std::uint16_t worker = port(site);
    struct Case {
        std::string target;
        std::string extraHeaders;
        int status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"/css/app.css", "", 200, "body{}"},
        {"/a+b.css", "", 200, "plus"},
        {"/hello.php?x=1", "", 200, "hello from php"},
        {"/docs/", "", 200, "docs|/docs/index.php"},
        {"/css/missing.css", "", 200, "front|/index.php|/index.php|off||shop.test|shop.test|"},
        {"/blog/hello", "X-Forwarded-Proto: HTTPS\r\n", 200, "front|/index.php|/index.php|on|443|shop.test|shop.test|"},
        {"/x", "X-Forwarded-Proto: https\r\nX-Forwarded-Port: 8443\r\n", 200,
         "front|/index.php|/index.php|on|8443|shop.test|shop.test|"},
        {"/.env", "", 403, "Forbidden"},
        {"/a/.git/config", "", 403, "Forbidden"},
        {"/%2e%2e/.env", "", 403, "Forbidden"},
        {"/.well-known/acme", "", 200, "front|/index.php|/index.php|off||shop.test|shop.test|"},
    };
    for (const Case& c : cases) {
        const std::string reply = fetch(worker, c.target, c.extraHeaders);
        EXPECT_EQ(statusOf(reply), c.status) << c.target;
        EXPECT_EQ(bodyOf(reply), c.body) << c.target;
    }
}

TEST_F(PHPWorkerPoolTest, RouterAnswers404WithoutAFrontController) {
    const auto bare = temp.path() / "bare";
    writeFile(bare / "readme.txt", "hi");
    LocalSite plain = site;
    plain.id = platform::UUID();
    plain.rootPath = bare.string();
    plain.documentRoot = bare.string();
    const std::string reply = fetch(port(plain), "/anything");
    EXPECT_EQ(statusOf(reply), 404);
    EXPECT_EQ(bodyOf(reply), "ZentoQuarn: index.php not found in " + bare.string());
}

TEST_F(PHPWorkerPoolTest, ClampsItsTimes) {
    auto tight = PHPWorkerPool::make(temp.path(), std::nullopt, 0.5, 0);
    EXPECT_EQ(tight->idleTimeoutSeconds(), 1.0);
    EXPECT_EQ(tight->reaperPollIntervalSeconds(), 0.2);
}

TEST_F(PHPWorkerPoolTest, FailsWithTheErrorThatNamesTheCause) {
    LocalSite missing = site;
    missing.documentRoot = (temp.path() / "nowhere").string();
    try {
        port(missing);
        FAIL() << "expected an error";
    } catch (const PHPWorkerError& error) {
        EXPECT_EQ(error.kind(), PHPWorkerError::Kind::documentRootMissing);
        EXPECT_EQ(std::string(error.what()), "Document root does not exist: " + missing.documentRoot);
    }

    // An executable that exits at once ends the readiness wait early.
    LocalSite broken = site;
    broken.phpBinaryPath = "/bin/false";
    const auto started = std::chrono::steady_clock::now();
    try {
        port(broken);
        FAIL() << "expected an error";
    } catch (const PHPWorkerError& error) {
        EXPECT_EQ(error.kind(), PHPWorkerError::Kind::workerFailedToStart);
        EXPECT_TRUE(std::string(error.what()).starts_with("PHP worker failed to start: PHP worker on 127.0.0.1:"));
        EXPECT_TRUE(std::string(error.what()).ends_with(" did not become ready."));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2400));
    EXPECT_EQ(pool->activeWorkerCount(), 0);
    EXPECT_EQ(recordedCounts().back(), 0);

    // A document root removed while its worker runs is reported the same way.
    const auto vanishingRoot = temp.path() / "vanishing";
    writeFile(vanishingRoot / "index.php", "<?php echo 'here';");
    LocalSite vanishing = site;
    vanishing.id = platform::UUID();
    vanishing.rootPath = vanishingRoot.string();
    vanishing.documentRoot = vanishingRoot.string();
    port(vanishing);
    std::filesystem::remove_all(vanishingRoot);
    // The pool learns of the removal a moment after it.
    EXPECT_TRUE(eventually([&] {
        try {
            port(vanishing);
            return false;
        } catch (const PHPWorkerError& error) {
            return error.kind() == PHPWorkerError::Kind::documentRootMissing;
        }
    }));
}

TEST_F(PHPWorkerPoolTest, ACrashedWorkerIsUncountedAndReplacedOnTheNextRequest) {
    const std::uint16_t first = port(site);
    const pid_t worker = workerProcessID(first);
    ASSERT_GT(worker, 0);
    ::kill(worker, SIGKILL);
    EXPECT_TRUE(eventually([&] { return pool->activeWorkerCount() == 0 || !platform::isProcessAlive(worker); }));
    EXPECT_TRUE(eventually([&] { return pool->activeWorkerCount() == 0; }));
    const std::uint16_t second = port(site);
    EXPECT_EQ(statusOf(fetch(second, "/")), 200);
}

// Nothing here asks the pool for its count (which looks at every process),
// and the idle reaper does not pass within the test: only the request path
// can learn that the worker is gone.
TEST_F(PHPWorkerPoolTest, AWorkerThatDiesBetweenRequestsIsReplacedByTheNextOne) {
    pool->stopAll();
    pool = PHPWorkerPool::make(temp.path() / "runtime", std::nullopt, 3600, 3600);
    const std::uint16_t first = port(site);
    const pid_t worker = workerProcessID(first);
    ASSERT_GT(worker, 0);
    ::kill(worker, SIGKILL);
    std::uint16_t second = first;
    EXPECT_TRUE(eventually([&] {
        second = port(site);
        return second != first;
    }));
    EXPECT_EQ(statusOf(fetch(second, "/")), 200);
}

TEST_F(PHPWorkerPoolTest, StopsFireCallbacksOnlyWhenSomethingStopped) {
    pool->stopWorker(platform::UUID());
    EXPECT_TRUE(recordedCounts().empty());
    auto lastIDs = std::make_shared<std::set<platform::UUID>>(std::set{platform::UUID()});
    pool->setOnActiveSiteIDsChanged([lastIDs](const std::set<platform::UUID>& ids) { *lastIDs = ids; });
    pool->stopAll();
    EXPECT_EQ(recordedCounts(), std::vector<int>{0});
    EXPECT_TRUE(lastIDs->empty());

    const std::uint16_t worker = port(site);
    EXPECT_EQ(*lastIDs, std::set<platform::UUID>{site.id});
    pool->stopWorker(site.id);
    EXPECT_EQ(recordedCounts(), (std::vector<int>{0, 1, 0}));
    EXPECT_TRUE(eventually([&] { return !platform::isLoopbackPortOpen(worker, 1000); }));
}

TEST_F(PHPWorkerPoolTest, TerminateAllSynchronouslyKillsEveryWorker) {
    const std::uint16_t worker = port(site);
    const pid_t id = workerProcessID(worker);
    ASSERT_GT(id, 0);
    pool->terminateAllSynchronously();
    EXPECT_FALSE(platform::isProcessAlive(id));
    EXPECT_TRUE(eventually([&] { return !platform::isLoopbackPortOpen(worker, 1000); }));
}

// A crashed run's workers are named by the record it kept beside the router:
// a new pool there ends a group only when it proves to be one of them (the
// leader's start time and the run's mark in the environment), never one whose
// id now names another process or that lacks the mark.
TEST_F(PHPWorkerPoolTest, EndsOnlyTheLeftoverWorkersItsRecordProves) {
    const std::uint16_t worker = port(site);
    const pid_t leader = workerProcessID(worker);
    ASSERT_GT(leader, 0);
    const std::filesystem::path recordPath = pool->workerRecordPath();
    const nlohmann::json record = nlohmann::json::parse(readFile(recordPath));
    ASSERT_EQ(record["workers"].size(), 1u);
    EXPECT_EQ(record["workers"][0]["pid"], leader);
    EXPECT_EQ(record["workers"][0]["startTime"], *platform::processStartTime(leader));

    auto otherStart = record;
    otherStart["workers"][0]["startTime"] = record["workers"][0]["startTime"].get<std::uint64_t>() + 1;
    auto otherMark = record;
    otherMark["mark"] = std::string(PHPWorkerPool::workerMarkName) + "=" + platform::UUID().string();
    auto notAMark = record;
    notAMark["mark"] = "PATH=/usr/bin";
    const auto next = PHPWorkerPool::make(temp.path() / "runtime", std::nullopt, 60, 0.2);
    for (const nlohmann::json& unproven : {otherStart, otherMark, notAMark}) {
        writeFile(recordPath, unproven.dump());
        EXPECT_EQ(next->endLeftoverWorkers(), 0) << unproven.dump();
        EXPECT_TRUE(platform::isProcessAlive(leader));
    }
    EXPECT_EQ(statusOf(fetch(worker, "/")), 200);

    writeFile(recordPath, record.dump());
    EXPECT_GE(next->endLeftoverWorkers(), 2) << "the leader and the built-in server at least";
    EXPECT_TRUE(eventually([&] { return !platform::isProcessAlive(leader) && !platform::isLoopbackPortOpen(worker, 1000); }));
    EXPECT_EQ(nlohmann::json::parse(readFile(recordPath))["workers"].size(), 0u) << "the new pool's own record";
}

TEST(PHPWorkerPoolReaper, ReapsIdleWorkersButNeverOneWithARequestInFlight) {
    TempDir temp;
    platform::ServerRuntime runtime{"php-reaper-test", 1};
    auto pool = PHPWorkerPool::make(temp.path() / "runtime", std::nullopt, 1.0, 0.2);
    const LocalSite busy = makePHPProject(temp.path() / "busy", "busy.test");
    const LocalSite idle = makePHPProject(temp.path() / "idle", "idle.test");

    std::optional<PHPWorkerPool::WorkerLease> lease;
    lease.emplace(runOn(runtime, pool->acquireWorker(busy)));
    runOn(runtime, pool->ensureWorkerPort(idle));
    EXPECT_TRUE(eventually([&] { return pool->activeSiteIDs() == std::set<platform::UUID>{busy.id}; }));
    // Well past the idle time, the worker with a request in flight still runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(pool->activeSiteIDs(), std::set<platform::UUID>{busy.id});
    EXPECT_EQ(pool->reapIdleWorkers(PHPWorkerPool::Clock::now() + std::chrono::hours(1)), 0);

    // The idle time counts from the end of the request.
    lease.reset();
    EXPECT_EQ(pool->reapIdleWorkers(PHPWorkerPool::Clock::now() + std::chrono::milliseconds(500)), 0);
    EXPECT_TRUE(eventually([&] { return pool->activeWorkerCount() == 0; }));
    pool->stopAll();
}

TEST(PHPWorkerPoolTermination, KillsATreeThatIgnoresSIGTERM) {
    platform::SubprocessOptions options;
    options.executable = "/bin/sh";
    options.arguments = {"-c", "trap '' TERM; sleep 60 & wait"};
    options.discardOutput = true;
    auto shell = platform::Subprocess::launch(options);
    std::vector<pid_t> children;
    ASSERT_TRUE(eventually([&] {
        children = platform::childProcessIDs(shell->pid());
        return !children.empty();
    }));
    const auto started = std::chrono::steady_clock::now();
    PHPWorkerPool::terminateProcessTree(shell);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(340));
    EXPECT_TRUE(eventually([&] { return !shell->isRunning(); }));
    for (pid_t child : children) EXPECT_TRUE(eventually([&] { return !platform::isProcessAlive(child); }));
}

} // namespace
