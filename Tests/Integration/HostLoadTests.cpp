// The built host under the load a careless or hostile local client puts on
// it: thousands of idle connections, and one very large message.
#include "Platform/OpenFileLimit.hpp"
#include "Support/RunningHost.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoQuarnCore/CannedLoopbackServer.hpp"
#include "ZentoQuarnCore/LoopbackClient.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The built host started the way a login shell starts it, with the usual
// soft limit of 1,024 open files, on ports the system chooses.
class HostProcess {
public:
    explicit HostProcess(const std::filesystem::path& home)
        : host_(home,
                {"--http-port", "0", "--https-port", "0", "--dns-port", "0", "--smtp-port", "0", "--dump-port", "0",
                 "--no-request-log"},
                {{{"ASAN_OPTIONS", sanitizerOptions()}}, 1024}),
          httpPort(host_.waitForPort("HTTP server")),
          smtpPort(host_.waitForPort("SMTP mail catcher")) {}

    // A "Vm…" figure of /proc/<pid>/status, in bytes.
    std::uint64_t memoryFigure(const std::string& name) const {
        std::ifstream status("/proc/" + std::to_string(host_.pid()) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with(name + ":")) return std::stoull(line.substr(name.size() + 1)) * 1024;
        }
        throw std::runtime_error("no " + name + " in /proc/" + std::to_string(host_.pid()) + "/status");
    }
    // Starts the peak-memory figure again from the current size, where the kernel allows it.
    void resetPeakMemory() const { std::ofstream("/proc/" + std::to_string(host_.pid()) + "/clear_refs") << "5"; }

private:
    // Freed memory goes straight back to the system under the address
    // sanitizer too, so that the peak measured is the program's own.
    static std::string sanitizerOptions() {
        const char* inherited = std::getenv("ASAN_OPTIONS");
        const std::string options = inherited ? inherited : "";
        return options + (options.empty() ? "" : ":") + "quarantine_size_mb=0";
    }

    zentotest::RunningHost host_;

public:
    const std::uint16_t httpPort;
    const std::uint16_t smtpPort;
};

// True when nothing (not even the end of the stream) has arrived on any of them.
bool allStillOpen(const std::vector<std::unique_ptr<zentotest::LoopbackClient>>& clients) {
    for (const auto& client : clients) {
        pollfd polled{client->descriptor(), POLLIN, 0};
        if (::poll(&polled, 1, 0) != 0) return false;
    }
    return true;
}

// Nine thousand clients that connect and say nothing must not shut everyone
// else out: the host raises its open-file limit, and a connection that has
// sent nothing holds none of the request budget (which would give 8,192 of
// them a first read each), so a new request is answered while all of them
// are still connected.
TEST(HostUnderLoad, ANewRequestIsServedBesideNineThousandIdleConnections) {
    constexpr std::size_t kIdleConnections = 9000;
    if (platform::raiseOpenFileLimit() < kIdleConnections + 200) {
        GTEST_SKIP() << "the hard limit on open files is too low for this test";
    }
    zentotest::TempDir home;
    HostProcess host(home.path());

    std::vector<std::unique_ptr<zentotest::LoopbackClient>> idle;
    for (std::size_t i = 0; i < kIdleConnections; ++i) {
        idle.push_back(std::make_unique<zentotest::LoopbackClient>(host.httpPort));
    }
    const auto answer = zentotest::runProgram(
        "curl", {"-sS", "--max-time", "60", "http://127.0.0.1:" + std::to_string(host.httpPort) + "/"});
    EXPECT_EQ(answer.exitCode, 0) << answer.err;
    EXPECT_NE(answer.out.find("No local sites linked yet."), std::string::npos) << answer.out;
    EXPECT_TRUE(allStillOpen(idle)) << "the request had to wait until idle connections were dropped";
}

// The descriptors a process holds: how many, and one more than the highest.
struct Descriptors {
    std::size_t count = 0;
    int end = 0;
};
Descriptors descriptorsOf(pid_t pid) {
    Descriptors held;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        ++held.count;
        held.end = std::max(held.end, std::stoi(entry.path().filename().string()) + 1);
    }
    return held;
}

// A shortage of descriptors only pauses a listener: with the host's limit on
// open files lowered to a few more than it holds, a crowd of clients on each
// listener uses them all up; once the crowd has gone, every listener takes
// and answers new clients again.
TEST(HostUnderLoad, ADescriptorShortageOnlyPausesEveryListener) {
    zentotest::TempDir home;
    // With no descriptor free, the sanitizer's own check of dynamic types
    // cannot probe memory and reports every object it looks at as invalid:
    // that check may only report in this host.
    zentotest::RunningHost::Options options;
    options.environment["UBSAN_OPTIONS"] = "halt_on_error=0";
    zentotest::RunningHost host(home.path(),
                                {"--http-port", "0", "--https-port", "0", "--dns-port", "0", "--smtp-port", "0",
                                 "--dump-port", "0", "--no-request-log"},
                                options);
    const std::uint16_t httpPort = host.waitForPort("HTTP server");
    const std::uint16_t httpsPort = host.waitForPort("HTTPS server");
    const std::uint16_t dnsPort = host.waitForPort("DNS responder");
    const std::uint16_t smtpPort = host.waitForPort("SMTP mail catcher");
    const std::uint16_t dumpPort = host.waitForPort("Dump server");

    const Descriptors before = descriptorsOf(host.pid());
    const rlim_t limit = static_cast<rlim_t>(std::max<std::size_t>(before.count, before.end) + 24);
    const rlimit lowered{limit, limit};
    ASSERT_EQ(::prlimit(host.pid(), RLIMIT_NOFILE, &lowered, nullptr), 0);
    for (const std::uint16_t port : {httpPort, httpsPort, dnsPort, smtpPort, dumpPort}) {
        std::vector<std::unique_ptr<zentotest::LoopbackClient>> crowd;
        // Enough clients to take every free slot below the limit, and a few more.
        const std::size_t held = descriptorsOf(host.pid()).count;
        for (std::size_t i = 0; i < limit - std::min<std::size_t>(held, limit) + 16; ++i) {
            crowd.push_back(std::make_unique<zentotest::LoopbackClient>(port));
        }
        bool ranShort = false;
        for (const auto until = std::chrono::steady_clock::now() + 30s;
             !ranShort && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(10ms)) {
            ranShort = descriptorsOf(host.pid()).count >= limit;
        }
        EXPECT_TRUE(ranShort) << "port " << port << ": the host never ran short of descriptors";
        // The crowd goes; the next listener's crowd finds the slots free again.
        crowd.clear();
        bool settled = false;
        for (const auto until = std::chrono::steady_clock::now() + 60s;
             !settled && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(10ms)) {
            settled = descriptorsOf(host.pid()).count <= before.count + 8;
        }
        ASSERT_TRUE(settled) << "port " << port << ": the host still holds " << descriptorsOf(host.pid()).count
                             << " descriptors, " << before.count << " before the crowd";
    }

    const auto http = [](const std::vector<std::string>& args) {
        std::vector<std::string> all{"-sS", "--max-time", "60", "-o", "/dev/null", "-w", "%{http_code}"};
        all.insert(all.end(), args.begin(), args.end());
        return zentotest::runProgram("curl", all);
    };
    const auto plain = http({"http://127.0.0.1:" + std::to_string(httpPort) + "/"});
    EXPECT_EQ(plain.out, "200") << plain.err;
    const auto secure = http({"-k", "https://127.0.0.1:" + std::to_string(httpsPort) + "/"});
    EXPECT_EQ(secure.out, "200") << secure.err;
    const auto dump = http({"http://127.0.0.1:" + std::to_string(dumpPort) + "/"});
    EXPECT_EQ(dump.out, "200") << dump.err;
    const auto dns = zentotest::runProgram(
        "dig", {"+short", "+tcp", "+tries=1", "-p", std::to_string(dnsPort), "@127.0.0.1", "shop.test", "A"});
    EXPECT_EQ(dns.out, "127.0.0.1\n") << dns.err;
    zentotest::LoopbackClient mail(smtpPort);
    EXPECT_EQ(mail.readUntil("\r\n", 60s), "220 zentoquarn.local ESMTP ZentoQuarn Mail Catcher\r\n");
}

// A message just under the catcher's size limit (25 MB) costs the host about
// twice its size at the peak (the message as received plus its decoded text),
// not one copy per step.
TEST(HostUnderLoad, ALargeMessageIsHeldOnce) {
    zentotest::TempDir home;
    HostProcess host(home.path());

    zentotest::LoopbackClient client(host.smtpPort);
    client.readUntil("Mail Catcher\r\n");
    client.send("EHLO load.test\r\nMAIL FROM:<app@load.test>\r\nRCPT TO:<dev@load.test>\r\nDATA\r\n");
    client.readUntil("<CR><LF>.<CR><LF>\r\n");

    std::string block;
    while (block.size() < (1u << 20)) block += std::string(76, 'x') + "\r\n";
    constexpr std::size_t kBlocks = 24;
    const std::uint64_t messageBytes = kBlocks * block.size();
    const std::uint64_t before = host.memoryFigure("VmRSS");
    host.resetPeakMemory();
    ASSERT_TRUE(client.send("Subject: large\r\n\r\n"));
    for (std::size_t i = 0; i < kBlocks; ++i) ASSERT_TRUE(client.send(block));
    ASSERT_TRUE(client.send(".\r\n"));
    EXPECT_EQ(client.readUntil("\r\n", 240s), "250 2.0.0 OK: Message caught by ZentoQuarn\r\n");
    const std::uint64_t peak = host.memoryFigure("VmHWM");

    const double growth = static_cast<double>(peak - std::min(peak, before)) / static_cast<double>(messageBytes);
    std::cout << "message " << messageBytes / 1'000'000 << " MB; host before " << before / 1'000'000
              << " MB, peak " << peak / 1'000'000 << " MB; growth " << growth << " times the message\n";
    RecordProperty("peakGrowthPerMessageByte", std::to_string(growth));
    // The largest message the catcher takes (25 MB) carries the allocator's
    // fixed share more visibly than a larger one would: runs measure 3.3 to
    // 3.45. One more copy of the message would pass 4.
    EXPECT_LT(growth, 4.0) << "the message is copied more than it needs to be";
}

} // namespace

// Clients that leave in the middle of a file the system copies to the socket
// (sendfile, which cannot ask for no SIGPIPE) fail that send only: the host,
// which has started no program that would have set SIGPIPE aside, goes on
// serving.
TEST(HostUnderLoad, ClientsLeavingMidFileLeaveTheHostServing) {
    zentotest::TempDir home;
    const std::filesystem::path site = home.path() / "big";
    std::filesystem::create_directories(site);
    zentotest::writeFile(site / "big.bin", std::string(std::size_t{8} << 20, 'x'));
    zentotest::ProgramOptions inSite;
    inSite.workingDirectory = site;
    ASSERT_EQ(zentotest::runCLI(home.path(), {"link"}, inSite).exitCode, 0);
    HostProcess host(home.path());

    for (int i = 0; i < 4; ++i) {
        zentotest::LoopbackClient client(host.httpPort);
        client.send("GET /big.bin HTTP/1.1\r\nHost: big.test\r\n\r\n");
        char first[4096];
        ASSERT_GT(::recv(client.descriptor(), first, sizeof first, 0), 0);
        // Closed with a reset while the host still has megabytes to send.
        const linger reset{1, 0};
        ::setsockopt(client.descriptor(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    const auto answer = zentotest::runProgram(
        "curl", {"-sS", "--max-time", "60", "-o", "/dev/null", "-w", "%{http_code} %{size_download}", "-H",
                 "Host: big.test", "http://127.0.0.1:" + std::to_string(host.httpPort) + "/big.bin"});
    EXPECT_EQ(answer.out, "200 " + std::to_string(std::size_t{8} << 20)) << answer.err;
}
