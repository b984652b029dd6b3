#include "Support/RunningHost.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoQuarnCore/CannedLoopbackServer.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "Platform/ProcessTree.hpp"
#include "Platform/Text.hpp"
#include "Platform/UUID.hpp"
#include "Platform/WorkFolder.hpp"

#include <arpa/inet.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

using zentotest::RunningHost;

std::string curl(const std::vector<std::string>& args) {
    std::vector<std::string> all{"-sS", "--max-time", "30"};
    all.insert(all.end(), args.begin(), args.end());
    return zentotest::runProgram("curl", all).out;
}

// A host that outlives its stop signal fails the test that stopped it, with
// what it printed, instead of holding the run until the harness's own limit.
TEST(RunningHostStop, AHostThatIgnoresTheSignalIsKilledAndTheFailureSaysSo) {
    zentotest::TempDir home;
    RunningHost host(home.path(), {"-c", "trap '' TERM; echo ignoring the stop signal; exec sleep 600"},
                     {.program = "/bin/sh"});
    host.waitForLine("^ignoring the stop signal$");
    const pid_t pid = host.pid();
    try {
        host.signalAndWait(SIGTERM, 2s);
        ADD_FAILURE() << "a host that ignores SIGTERM ended";
    } catch (const std::runtime_error& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("still running 2 s after Terminated (signal 15) and was killed"), std::string::npos)
            << message;
        EXPECT_NE(message.find("ignoring the stop signal"), std::string::npos) << message;
    }
    EXPECT_NE(::kill(pid, 0), 0) << "the host is gone";
}

TEST(HostBinary, HelpAndUsageErrors) {
    auto help = zentotest::runProgram(ZENTO_HOST_PATH, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: zentoquarn-host [options]\n", 0), 0u) << help.out;
    auto wrong = zentotest::runProgram(ZENTO_HOST_PATH, {"--http-port", "70000"});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_EQ(wrong.err.rfind("--http-port needs a port number from 0 to 65535, not 70000\n", 0), 0u) << wrong.err;
    EXPECT_EQ(zentotest::runProgram(ZENTO_HOST_PATH, {"--bogus"}).exitCode, 2);
}

TEST(HostBinary, ServesALinkedFolderAfterTheReloadNotification) {
    zentotest::TempDir home;
    RunningHost host(home.path(), {"--http-port", "0", "--https-port", "0", "--dns-port", "0", "--smtp-port", "0",
                                   "--dump-port", "0"});
    const std::string port = host.waitForLine(R"(^HTTP server: running on port (\d+)$)");
    const std::string dnsPort = host.waitForLine(R"(^DNS responder: running on port (\d+) \(UDP and TCP\)$)");
    host.waitForLine(R"(^Registry loaded: 0 sites; TLDs test, localtest, zento$)");

    const std::string base = "http://127.0.0.1:" + port;
    EXPECT_NE(curl({base + "/"}).find("No local sites linked yet."), std::string::npos);

    const auto folder = home.path() / "Projects" / "blog";
    zentotest::writeFile(folder / "index.html", "<h1>blog</h1>");
    host.mark();
    auto link = zentotest::runCLI(home.path(), {"link"}, {{}, folder, ""});
    ASSERT_EQ(link.exitCode, 0) << link.err;
    host.waitForLine(R"(^Registry loaded: 1 site; TLDs test, localtest, zento$)");

    EXPECT_EQ(curl({"--resolve", "blog.test:" + port + ":127.0.0.1", "http://blog.test:" + port + "/"}),
              "<h1>blog</h1>");
    host.waitForLine(R"( GET http://blog\.test/ 200 13 B .* static \(blog\)$)");
    EXPECT_EQ(zentotest::runProgram("dig", {"+short", "-p", dnsPort, "@127.0.0.1", "blog.test", "A"}).out, "127.0.0.1\n");

    // SIGHUP reloads as well; SIGTERM stops everything and exits cleanly.
    host.mark();
    host.signal(SIGHUP);
    host.waitForLine(R"(^Registry loaded: 1 site; )");
    EXPECT_EQ(host.signalAndWait(SIGTERM), 0);
}

TEST(HostBinary, PrintsEachCaughtMailAndDumpWhole) {
    zentotest::TempDir home;
    RunningHost host(home.path(), {"--http-port", "0", "--https-port", "0", "--dns-port", "0", "--smtp-port", "0",
                                   "--dump-port", "0"});
    const std::string smtpPort = host.waitForLine(R"(^SMTP mail catcher: running on port (\d+)$)");
    const std::string dumpPort = host.waitForLine(R"(^Dump server: running on port (\d+)$)");

    // A body of 250 lines after the code, a link, a terminal escape and an attachment.
    std::string body = "Your verification code is 482913\nVerify at https://blog.test/verify?c=482913\n\x1b[2Jcleared?\n";
    for (int i = 1; i <= 250; ++i) body += "line " + std::to_string(i) + "\n";
    const auto attachment = home.path() / "report.txt";
    zentotest::writeFile(attachment, std::string(1500, 'x'));
    host.mark();
    auto mail = zentotest::runProgram(
        "swaks", {"--server", "127.0.0.1", "--port", smtpPort, "--from", "app@blog.test", "--to", "ada@example.test",
                  "--header", "Subject: Your code", "--body", body, "--attach-type", "text/plain", "--attach-name",
                  "report.txt", "--attach", "@" + attachment.string(), "--silent", "2"});
    ASSERT_EQ(mail.exitCode, 0) << mail.out << mail.err;
    host.waitForLine(R"(^Mail caught: from app@blog\.test to ada@example\.test "Your code" codes: 482913 \(1 link\)$)");
    host.waitForLine(R"(^  Link: https://blog\.test/verify\?c=482913$)");
    host.waitForLine(R"(^  Attachment: report\.txt \(1\.5 KB\)$)");
    host.waitForLine(R"(^  \| Your verification code is 482913$)");
    host.waitForLine("^  \\| \xEF\xBF\xBD\\[2Jcleared\\?$");
    // 200 lines below the summary: the link, the attachment, 3 lines of text and line 1 to 195.
    host.waitForLine(R"(^  \| line 195$)");
    host.waitForLine(R"(^  … (\d+) more lines?$)");
    EXPECT_EQ(host.output().find("  | line 196\n"), std::string::npos);

    host.mark();
    EXPECT_NE(curl({"-X", "POST", "--data", R"({"label":"user","origin":"blog.test","payload":{"id":7,"tags":["a"]}})",
                    "http://127.0.0.1:" + dumpPort + "/dump"})
                  .find(R"("ok":true)"),
              std::string::npos);
    host.waitForLine(R"(^Dump received: user from blog\.test \[[0-9A-F-]{36}\]$)");
    EXPECT_NE(host.output().find("]\n  {\n    \"id\": 7,\n    \"tags\": [\n      \"a\"\n    ]\n  }\n"), std::string::npos)
        << host.output();
    EXPECT_EQ(host.signalAndWait(SIGINT), 0);
}

// Without a session bus the host still learns of a link, from the file the
// command line replaced.
TEST(HostBinary, PicksUpALinkWithoutASessionBus) {
    zentotest::TempDir home;
    const std::map<std::string, std::string> noBus{{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string()}};
    RunningHost host(home.path(), {"--http-port", "0", "--https-port", "0", "--dns-port", "0", "--smtp-port", "0",
                                   "--dump-port", "0"},
                     {noBus});
    host.waitForLine(R"(^No session bus: )");
    const std::string port = host.waitForLine(R"(^HTTP server: running on port (\d+)$)");
    host.waitForLine(R"(^Registry loaded: 0 sites; )");

    const auto folder = home.path() / "Projects" / "notes";
    zentotest::writeFile(folder / "index.html", "<h1>notes</h1>");
    host.mark();
    auto link = zentotest::runCLI(home.path(), {"link"}, {noBus, folder, ""});
    ASSERT_EQ(link.exitCode, 0) << link.err;
    host.waitForLine(R"(^Registry loaded: 1 site; )");
    EXPECT_EQ(curl({"--resolve", "notes.test:" + port + ":127.0.0.1", "http://notes.test:" + port + "/"}),
              "<h1>notes</h1>");
    EXPECT_EQ(host.signalAndWait(SIGTERM), 0);
}

// A folder made in a parked folder is served, and one removed goes, as if
// `park` had run again; so is one made while no host ran.
TEST(HostBinary, FollowsTheSubfoldersOfAParkedFolder) {
    zentotest::TempDir home;
    const auto parked = home.path() / "Sites";
    zentotest::writeFile(parked / "alpha" / "index.html", "alpha");
    ASSERT_EQ(zentotest::runCLI(home.path(), {"park"}, {{}, parked, ""}).exitCode, 0);
    std::filesystem::create_directory(parked / "gamma");
    RunningHost host(home.path(), {"--http-port", "0", "--https-port", "0", "--dns-port", "0", "--smtp-port", "0",
                                   "--dump-port", "0"});
    const std::string port = host.waitForLine(R"(^HTTP server: running on port (\d+)$)");
    host.waitForLine(R"(^Registry loaded: 2 sites; )");

    host.mark();
    std::filesystem::create_directory(parked / "beta");
    host.waitForLine(R"(^Registry loaded: 3 sites; )");
    zentotest::writeFile(parked / "beta" / "index.html", "beta");
    EXPECT_EQ(curl({"--resolve", "beta.test:" + port + ":127.0.0.1", "http://beta.test:" + port + "/"}), "beta");
    const auto sites = zentotest::runCLI(home.path(), {"sites"});
    EXPECT_NE(sites.out.find("beta.test"), std::string::npos) << sites.out;

    host.mark();
    std::filesystem::remove_all(parked / "alpha");
    host.waitForLine(R"(^Registry loaded: 2 sites; )");
    EXPECT_EQ(zentotest::runCLI(home.path(), {"sites"}).out.find("alpha.test"), std::string::npos);
    EXPECT_EQ(host.signalAndWait(SIGTERM), 0);
}

// A sub-folder made right after `park`, before the running host has begun
// to watch the new parked folder, is served all the same.
TEST(HostBinary, ServesASubfolderMadeRightAfterPark) {
    zentotest::TempDir home;
    const auto parked = home.path() / "Sites";
    zentotest::writeFile(parked / "alpha" / "index.html", "alpha");
    RunningHost host(home.path(), {"--http-port", "0", "--https-port", "0", "--dns-port", "0", "--smtp-port", "0",
                                   "--dump-port", "0"});
    const std::string port = host.waitForLine(R"(^HTTP server: running on port (\d+)$)");
    host.waitForLine(R"(^Registry loaded: 0 sites; )");

    host.mark();
    ASSERT_EQ(zentotest::runCLI(home.path(), {"park"}, {{}, parked, ""}).exitCode, 0);
    zentotest::writeFile(parked / "beta" / "index.html", "beta");
    host.waitForLine(R"(^Registry loaded: 2 sites; )", 20s);
    EXPECT_EQ(curl({"--resolve", "beta.test:" + port + ":127.0.0.1", "http://beta.test:" + port + "/"}), "beta");
    EXPECT_EQ(host.signalAndWait(SIGTERM), 0);
}

// A file broken by hand (a trailing comma) is reported with its line and
// column, and the sites go on being served until it is repaired.
TEST(HostBinary, KeepsTheLastGoodConfigurationWhileAFileIsBroken) {
    zentotest::TempDir home;
    const auto folder = home.path() / "Projects" / "blog";
    zentotest::writeFile(folder / "index.html", "blog");
    ASSERT_EQ(zentotest::runCLI(home.path(), {"link"}, {{}, folder, ""}).exitCode, 0);
    RunningHost host(home.path(), {"--http-port", "0", "--https-port", "0", "--dns-port", "0", "--smtp-port", "0",
                                   "--dump-port", "0"});
    const std::string port = host.waitForLine(R"(^HTTP server: running on port (\d+)$)");
    host.waitForLine(R"(^Registry loaded: 1 site; TLDs test, localtest, zento$)");
    const auto blog = [&] {
        return curl({"--resolve", "blog.test:" + port + ":127.0.0.1", "http://blog.test:" + port + "/"});
    };

    const auto product = home.path() / ".local/share/Kelvane/ZentoQuarn";
    const std::string good = zentotest::readFile(product / "sites.json");
    const std::size_t closing = good.rfind('}');
    const std::string broken = good.substr(0, good.rfind('"', closing) + 1) + ",\n}\n";
    const auto lines = std::count(broken.begin(), broken.end(), '\n');
    host.mark();
    zentotest::writeFile(product / "sites.json", broken);
    host.signal(SIGHUP);
    EXPECT_EQ(host.waitForLine(R"(^Could not read .*/sites\.json: parse error at line (\d+), column 1: syntax error while )"
                               R"(parsing object key - unexpected '}'; expected string literal$)"),
              std::to_string(lines));
    host.waitForLine(R"(^Keeping the last good configuration \(1 site; TLDs test, localtest, zento\) )");
    EXPECT_EQ(blog(), "blog");

    host.mark();
    zentotest::writeFile(product / "sites.json", good);
    host.waitForLine(R"(^Registry loaded: 1 site; )");

    host.mark();
    zentotest::writeFile(product / "settings.json", "{\n  \"primaryTLD\": \"dev\",\n}\n");
    host.signal(SIGHUP);
    host.waitForLine(R"(^Could not read .*/settings\.json: parse error at line 3, column 1: )");
    host.waitForLine(R"(^Keeping the last good configuration \(1 site; TLDs test, localtest, zento\) )");
    EXPECT_EQ(blog(), "blog");
    EXPECT_EQ(host.output().find("Registry loaded: 0 sites"), std::string::npos);
    EXPECT_EQ(host.signalAndWait(SIGTERM), 0);
}

// A second host of the same user says who runs and leaves the first alone; a
// host of another user on the same ports stops at once and says which option
// or setting frees each. The first printed each server's final state only.
TEST(HostBinary, ASecondHostStopsAndSaysWhy) {
    zentotest::TempDir home;
    zentotest::TempDir otherHome;
    const std::vector<std::string> ports{"--http-port", std::to_string(zentotest::unusedLoopbackPort()),
                                         "--https-port", std::to_string(zentotest::unusedLoopbackPort()),
                                         "--dns-port", std::to_string(zentotest::unusedLoopbackPort()),
                                         "--smtp-port", std::to_string(zentotest::unusedLoopbackPort()),
                                         "--dump-port", std::to_string(zentotest::unusedLoopbackPort())};
    RunningHost first(home.path(), ports);
    first.waitForLine(R"(^Registry loaded: )");
    first.waitForLine(R"(^DNS responder: running on port \d+ \(UDP and TCP\)$)");
    first.waitForLine(R"(^Dump server: running on port \d+$)");
    EXPECT_EQ(first.output().find(": stopped"), std::string::npos) << first.output();
    EXPECT_EQ(first.output().find(" (UDP)\n"), std::string::npos) << first.output();

    const auto again = zentotest::runProgram(ZENTO_HOST_PATH, ports, {zentotest::homeEnvironment(home.path())});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err, "A ZentoQuarn host is already running (process " + std::to_string(first.pid()) + ").\n");
    EXPECT_EQ(again.out, "");

    RunningHost second(otherHome.path(), ports);
    for (const auto& [option, key] : {std::pair{"--dns-port", "dnsPort"}, {"--http-port", "httpPort"},
                                      {"--https-port", "httpsPort"}, {"--smtp-port", "smtpPort"},
                                      {"--dump-port", "dumpPort"}}) {
        const std::string& port = *(std::find(ports.begin(), ports.end(), option) + 1);
        second.waitForLine("^[A-Za-z ]+: port " + port + " is in use: pass " + option + " N or set " + key +
                           " in settings\\.json$");
    }
    EXPECT_EQ(second.waitForExit(), 1);
    const std::string dnsPort = ports[5];
    EXPECT_EQ(zentotest::runProgram("dig", {"+short", "+tries=1", "-p", dnsPort, "@127.0.0.1", "shop.test", "A"}).out,
              "127.0.0.1\n");
    EXPECT_EQ(first.signalAndWait(SIGTERM), 0);
}

} // namespace

namespace {

TEST(HostBinary, ServesHTTPSAndPassesTheSelfTest) {
    zentotest::TempDir home;
    const std::uint16_t dns = zentotest::unusedLoopbackPort(), http = zentotest::unusedLoopbackPort(),
                        https = zentotest::unusedLoopbackPort(), smtp = zentotest::unusedLoopbackPort(),
                        dump = zentotest::unusedLoopbackPort();
    const auto product = home.path() / ".local/share/Kelvane/ZentoQuarn";
    std::filesystem::create_directories(product);
    zentotest::writeFile(product / "settings.json",
                         "{\"dnsPort\": " + std::to_string(dns) + ", \"httpPort\": " + std::to_string(http) +
                             ", \"httpsPort\": " + std::to_string(https) + ", \"smtpPort\": " + std::to_string(smtp) +
                             ", \"dumpPort\": " + std::to_string(dump) + ", \"enableHTTPSServer\": true}");
    RunningHost host(home.path(), {});
    host.waitForLine("^HTTPS server: running on port " + std::to_string(https) + "$");
    host.waitForLine("^HTTP server: running on port " + std::to_string(http) + "$");
    host.waitForLine(R"(^DNS responder: running on port )" + std::to_string(dns));

    const auto selftest = zentotest::runCLI(home.path(), {"selftest"});
    EXPECT_EQ(selftest.exitCode, 0) << selftest.out << selftest.err;
    const RE2 report(R"(DNS   : PASS \(\d+\.\d ms\)\n)"
                     R"(HTTP  : PASS \((200|404) · \d+\.\d ms\)\n)"
                     R"(HTTPS : PASS \((200|404) · \d+\.\d ms · TLS verified by Root CA · SNI zentoquarn\.test\)\n)"
                     R"(Notes : DNS 127\.0\.0\.1:\d+ resolved zentoquarn\.test → 127\.0\.0\.1 · HTTP :\d+ → \d+ · )"
                     R"(HTTPS :\d+ → \d+ \(TLS verified by Root CA · SNI zentoquarn\.test\)\n)");
    EXPECT_TRUE(RE2::FullMatch(selftest.out, report)) << selftest.out;

    const auto status = zentotest::runCLI(home.path(), {"status"});
    EXPECT_EQ(status.exitCode, 0);
    for (const auto& [label, port] : {std::pair{"DNS           ", dns}, {"HTTP          ", http}, {"HTTPS         ", https}}) {
        EXPECT_NE(status.out.find("  " + std::string(label) + ": 127.0.0.1:" + std::to_string(port) + " [UP]\n"),
                  std::string::npos)
            << status.out;
    }

    // A linked HTTPS site is served with its own certificate, verified by the root.
    const auto folder = home.path() / "Projects" / "shop";
    zentotest::writeFile(folder / "index.html", "<h1>shop</h1>");
    host.mark();
    ASSERT_EQ(zentotest::runCLI(home.path(), {"link", "--https"}, {{}, folder, ""}).exitCode, 0);
    host.waitForLine(R"(^Registry loaded: 1 site; )");
    const std::string origin = "shop.test:" + std::to_string(https);
    EXPECT_EQ(curl({"--cacert", (product / "certs" / "zentoquarn-ca.pem").string(), "--resolve",
                    origin + ":127.0.0.1", "https://" + origin + "/"}),
              "<h1>shop</h1>");
    EXPECT_EQ(host.signalAndWait(SIGTERM), 0);
}

} // namespace

namespace {

// The loopback port a PHP built-in server was told to listen on, from its command line.
std::optional<std::uint16_t> builtInServerPort(pid_t pid) {
    const std::string arguments = zentotest::readFile("/proc/" + std::to_string(pid) + "/cmdline");
    const std::string option = std::string("-S") + '\0' + "127.0.0.1:";
    const auto at = arguments.find(option);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t from = at + option.size();
    const std::size_t end = arguments.find('\0', from);
    return platform::parseInteger<std::uint16_t>(std::string_view(arguments).substr(from, end - from));
}

// No one listens on the port: a listener there would refuse the bind even
// with SO_REUSEADDR, which only lets closed connections (TIME_WAIT) pass.
bool loopbackPortIsFree(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// However the host ends, even killed outright, its PHP workers (the built-in
// server and the processes it forks) end with it and free their port.
TEST(HostBinary, PHPWorkersEndWithAHostThatIsKilled) {
    zentotest::TempDir home;
    RunningHost host(home.path(), {"--http-port", "0", "--https-port", "0", "--dns-port", "0", "--smtp-port", "0",
                                   "--dump-port", "0"});
    const std::string port = host.waitForLine(R"(^HTTP server: running on port (\d+)$)");
    host.waitForLine(R"(^Registry loaded: 0 sites; )");
    const auto folder = home.path() / "Projects" / "shop";
    zentotest::writeFile(folder / "index.php", "<?php echo 'php ', PHP_MAJOR_VERSION;\n");
    host.mark();
    auto link = zentotest::runCLI(home.path(), {"link"}, {{}, folder, ""});
    ASSERT_EQ(link.exitCode, 0) << link.err;
    host.waitForLine(R"(^Registry loaded: 1 site; )");
    EXPECT_TRUE(curl({"--resolve", "shop.test:" + port + ":127.0.0.1", "http://shop.test:" + port + "/"})
                    .starts_with("php "));

    // The worker's group: what the host started, and what that forked.
    std::vector<pid_t> workers;
    for (pid_t child : platform::childProcessIDs(host.pid())) {
        if (!platform::processEnvironmentContains(child, "ZENTOQUARN_SITE_DOMAIN=shop.test")) continue;
        workers.push_back(child);
        for (pid_t member : platform::processGroupMembers(child)) workers.push_back(member);
    }
    std::optional<std::uint16_t> workerPort;
    for (pid_t worker : workers) {
        if (!workerPort) workerPort = builtInServerPort(worker);
    }
    ASSERT_TRUE(workerPort) << "no PHP worker among the host's children";
    ASSERT_GE(workers.size(), 2u) << "the built-in server forks its own workers";
    EXPECT_FALSE(loopbackPortIsFree(*workerPort));

    host.signalAndWait(SIGKILL);
    const auto gone = [&] {
        return std::none_of(workers.begin(), workers.end(), platform::isProcessAlive) &&
               loopbackPortIsFree(*workerPort);
    };
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (!gone() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(gone()) << "a worker outlived its host";
}

} // namespace

namespace {

// A start removes what runs killed at work left in the temporary folder (a
// bundle, a mint's folder with its key), and nothing a living run holds.
TEST(HostBinary, AStartRemovesTheKeysOfKilledRunsOnly) {
    zentotest::TempDir home;
    const auto tmp = home.path() / "tmp";
    const auto bundle = tmp / ("zentoquarn-p12-" + platform::UUID().string() + ".p12");
    const auto work = tmp / ("zentoquarn-leaf-" + platform::UUID().string());
    zentotest::writeFile(bundle, "bundle");
    zentotest::writeFile(work / "leaf.key", "key");
    const platform::WorkFile held(tmp / ("zentoquarn-p12-" + platform::UUID().string() + ".p12"));
    RunningHost::Options options;
    options.environment = {{"TMPDIR", tmp.string()}};
    RunningHost host(home.path(),
                     {"--http-port", "0", "--https-port", "0", "--dns-port", "0", "--smtp-port", "0", "--dump-port", "0"},
                     options);
    host.waitForLine(R"(^Registry loaded: )");
    EXPECT_FALSE(std::filesystem::exists(bundle));
    EXPECT_FALSE(std::filesystem::exists(work));
    EXPECT_TRUE(std::filesystem::exists(held.path()));
    EXPECT_EQ(host.signalAndWait(SIGTERM), 0);
}

// Mounts a small tmpfs on the data folder (in a private mount namespace),
// fills it to the last page, and runs the host there with its error output
// joined to its output.
constexpr const char* kFullDiskHost = R"SH(
data="$1"; shift
mount -t tmpfs -o size=256k tmpfs "$data" || exit 77
mkdir -p "$data/Kelvane/ZentoQuarn"
dd if=/dev/zero of="$data/fill" bs=4096 2>/dev/null
exec "$HOST" "$@" 2>&1
)SH";

// A full disk in the product folder neither keeps the host from starting nor
// leaves a failed handshake unexplained: the host says that its process id
// could not be written, serves, and names why it has no certificate to offer.
TEST(HostBinary, AFullDiskIsSaidAndServedThrough) {
    zentotest::TempDir home;
    const auto data = home.path() / ".local/share";
    std::filesystem::create_directories(data);
    if (zentotest::runProgram("unshare", {"-rm", "sh", "-c", "mount -t tmpfs -o size=64k tmpfs \"$0\"", data.string()})
            .exitCode != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs in a private mount namespace here";
    }
    RunningHost::Options options;
    options.program = "/usr/bin/unshare";
    options.environment = {{"HOST", ZENTO_HOST_PATH}, {"TMPDIR", (home.path() / "tmp").string()}};
    std::filesystem::create_directories(home.path() / "tmp");
    RunningHost host(home.path(),
                     {"-rm", "sh", "-c", kFullDiskHost, "sh", data.string(), "--no-request-log", "--http-port", "0",
                      "--https-port", "0", "--dns-port", "0", "--smtp-port", "0", "--dump-port", "0"},
                     options);
    host.waitForLine(R"(^zentoquarn-host: Could not write this process's id into .*/Kelvane/ZentoQuarn/instance\.lock )"
                     R"(\(No space left on device\); starting anyway, but a second start cannot name this process\.$)");
    const std::string http = host.waitForLine(R"(^HTTP server: running on port (\d+)$)");
    const std::string https = host.waitForLine(R"(^HTTPS server: running on port (\d+)$)");

    const auto handshake = zentotest::runProgram("curl", {"-sk", "--max-time", "30", "https://127.0.0.1:" + https + "/"});
    EXPECT_NE(handshake.exitCode, 0) << handshake.out;
    host.waitForLine(R"(^HTTPS: no certificate for zentoquarn\.test, its connections are closed: .*)"
                     R"(No space left on device)");
    // Plain HTTP goes on being answered.
    EXPECT_NE(zentotest::runProgram("curl", {"-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "30",
                                             "http://127.0.0.1:" + http + "/"})
                  .out,
              "000");
    EXPECT_EQ(host.signalAndWait(SIGTERM), 0) << host.output();
}

} // namespace
