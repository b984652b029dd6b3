#include "Support/TestSupport.hpp"
#include "ZentoQuarnCore/CannedLoopbackServer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::map<std::string, std::string> homeEnvironment(const fs::path& home) {
    return {{"HOME", home.string()},
            {"XDG_DATA_HOME", (home / ".local/share").string()},
            {"XDG_CONFIG_HOME", (home / ".config").string()},
            {"XDG_CACHE_HOME", (home / ".cache").string()},
            {"XDG_STATE_HOME", (home / ".local/state").string()},
            {"XDG_DATA_DIRS", (home / "system").string()},
            {"LANGUAGE", "en"},
            {"LC_ALL", "C"}};
}

// `zentoquarn-host suite …` run to its end with HOME and the XDG folders in `home`.
zentotest::ProgramResult suite(const fs::path& home, std::vector<std::string> args) {
    args.insert(args.begin(), "suite");
    zentotest::ProgramOptions options;
    options.environment = homeEnvironment(home);
    return zentotest::runProgram(ZENTO_HOST_PATH, args, options);
}

// The host running in the background in `home`; its standard output is read
// line by line as it comes.
class BackgroundHost {
public:
    BackgroundHost(const fs::path& home, const std::vector<std::string>& args) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        const auto environment = homeEnvironment(home);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(ZENTO_HOST_PATH)};
            for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            ::execv(ZENTO_HOST_PATH, argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~BackgroundHost() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
    }

    // Waits for a whole line equal to `line` printed after the last wait.
    void waitForLine(const std::string& line, std::chrono::seconds limit = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            std::size_t end;
            while ((end = buffer_.find('\n', scanned_)) != std::string::npos) {
                const std::string seen = buffer_.substr(scanned_, end - scanned_);
                scanned_ = end + 1;
                if (seen == line) return;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) throw std::runtime_error("no line \"" + line + "\" in:\n" + buffer_);
            pollfd descriptor{out_, POLLIN, 0};
            if (::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[4096];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) throw std::runtime_error("host output ended:\n" + buffer_);
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    int terminate() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
    std::size_t scanned_ = 0;
};

bool answersHTTP(std::uint16_t port) {
    return zentotest::runProgram("curl", {"-sS", "-o", "/dev/null", "--max-time", "10",
                                          "http://127.0.0.1:" + std::to_string(port) + "/"})
               .exitCode == 0;
}

fs::path registryFile(const fs::path& home) { return home / ".local/share/Kelvane/ZentoQuarn/sites.json"; }

bool hasSessionBus() { return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr; }

TEST(SuiteSend, UsageErrorsNameWhatIsWrong) {
    zentotest::TempDir home;
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"send", "bogusKind"}, "Unknown command kind: bogusKind\n"},
        {{"send", "quarnstopall"}, "Unknown command kind: quarnstopall\n"},
        {{"send", "merloThawAll", "--to", "ZentoNope"}, "Unknown application: ZentoNope\n"},
        {{"send", "merloThawAll", "--pid", "12x"}, "--pid needs a process id, not 12x\n"},
        {{"send", "merloThawAll", "--timeout", "-1"}, "--timeout needs a number of seconds, not -1\n"},
        {{"send", "merloThawAll", "--payload"}, "--payload needs a value\n"},
        {{"send", "merloThawAll", "--force"}, "Unknown option: --force\n"},
        {{"send"}, "suite send needs a command kind\n"},
        {{"receive"}, "Unknown suite command: receive\n"},
    };
    for (const auto& [args, message] : cases) {
        const auto result = suite(home.path(), args);
        EXPECT_EQ(result.exitCode, 2) << message;
        EXPECT_EQ(result.err.rfind(message, 0), 0u) << result.err;
        EXPECT_EQ(result.out, "");
    }
    // A well-formed command that cannot be delivered is no usage error.
    const auto refused = suite(home.path(), {"send", "merloFreezePID", "--pid", "0"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "Invalid target process ID.\n");
    EXPECT_EQ(refused.err, "Invalid target PID.\n");
}

// Disabled for now: every test shares one session bus, and while another
// test's host holds the product's bus name this host cannot claim it, so the
// running check fails under a parallel run. It needs a private bus of its own.
TEST(SuiteSend, DISABLED_CommandsReachTheRunningHostByBothRoutes) {
    if (!hasSessionBus()) GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
    zentotest::TempDir home;
    const auto project = home.path() / "Projects/blog";
    zentotest::writeFile(project / "index.html", "<h1>blog</h1>");
    ASSERT_EQ(zentotest::runCLI(home.path(), {"link"}, {{}, project, ""}).exitCode, 0);
    // The command-line route finds this product's tool in ~/.local/bin.
    fs::create_directories(home.path() / ".local/bin");
    fs::create_symlink(ZENTO_CLI_PATH, home.path() / ".local/bin/zentoquarn");

    const std::uint16_t http = zentotest::unusedLoopbackPort();
    BackgroundHost host(home.path(), {"--http-port", std::to_string(http), "--https-port", "0", "--dns-port", "0",
                                      "--smtp-port", "0", "--dump-port", "0"});
    host.waitForLine("HTTP server: running on port " + std::to_string(http));
    host.waitForLine("Suite bus: listening for ZentoQuarn's commands");

    // Headless with a command-line form: `zentoquarn secure all` runs.
    const auto secure = suite(home.path(), {"send", "quarnToggleTLS"});
    EXPECT_EQ(secure.exitCode, 0) << secure.out << secure.err;
    const auto sites = nlohmann::json::parse(zentotest::readFile(registryFile(home.path())));
    ASSERT_EQ(sites.at("sites").size(), 1u) << sites;
    EXPECT_EQ(sites["sites"][0].at("httpsEnabled"), true) << sites;

    // Headless without a form: the command file and the notification reach the host.
    const auto stop = suite(home.path(), {"send", "quarnStopAll"});
    EXPECT_EQ(stop.exitCode, 0) << stop.err;
    EXPECT_EQ(stop.out, "Sent quarnStopAll silently to running ZentoQuarn.\n");
    host.waitForLine("Suite command quarnStopAll from ZentoQuarn");
    host.waitForLine("HTTP server: stopped");
    EXPECT_FALSE(answersHTTP(http));
    EXPECT_FALSE(fs::exists(home.path() / ".local/share/Kelvane/SuiteTelemetry/Commands/zentoquarn-cmd.json"));

    const auto start = suite(home.path(), {"send", "quarnStartAll"});
    EXPECT_EQ(start.exitCode, 0) << start.err;
    host.waitForLine("HTTP server: running on port " + std::to_string(http));
    EXPECT_TRUE(answersHTTP(http));
    EXPECT_EQ(host.terminate(), 0);
}

TEST(SuiteSend, TheHostCarriesOutCommandFilesFromOtherApplications) {
    if (!hasSessionBus()) GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
    zentotest::TempDir home;
    const auto parked = home.path() / "Sites";
    fs::create_directories(parked / "shop");
    BackgroundHost host(home.path(), {"--http-port", "0", "--https-port", "0", "--dns-port", "0", "--smtp-port", "0",
                                      "--dump-port", "0", "--no-request-log"});
    host.waitForLine("Suite bus: listening for ZentoQuarn's commands");

    // Another application writes our command file and wakes us with dbus-send.
    const auto deliver = [&](const std::string& kind, const std::string& payload) {
        const auto file = home.path() / ".local/share/Kelvane/SuiteTelemetry/Commands/zentoquarn-cmd.json";
        const std::string now = [] {
            char text[32];
            const std::time_t t = std::time(nullptr);
            std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
            return std::string(text);
        }();
        zentotest::writeFile(file, nlohmann::json{{"id", "6F1C2B7A-0D4E-4F5A-9B8C-7D6E5F4A3B2C"},
                                                  {"timestamp", now},
                                                  {"sourceApp", "ZentoYulta"},
                                                  {"targetApp", "ZentoQuarn"},
                                                  {"kind", kind},
                                                  {"payload", payload}}
                                       .dump());
        ::chmod(file.c_str(), 0600);
        const auto sent = zentotest::runProgram(
            "dbus-send", {"--session", "--type=signal", "/com/kelvane/Notifications",
                          "com.kelvane.DistributedNotification.Posted", "string:com.kelvane.suite.command.zentoquarn",
                          "string:", "dict:string:string:"});
        ASSERT_EQ(sent.exitCode, 0) << sent.err;
    };

    // A payload that would be read as an option is no folder.
    deliver("quarnParkFolder", "--https");
    host.waitForLine("Suite command quarnParkFolder from ZentoYulta");
    host.waitForLine("quarnParkFolder ignored: it names no folder");

    deliver("quarnParkFolder", parked.string());
    host.waitForLine("Suite command quarnParkFolder from ZentoYulta");
    host.waitForLine("quarnParkFolder: Parked " + parked.string() + " (1 total sites).");
    const auto registry = nlohmann::json::parse(zentotest::readFile(registryFile(home.path())));
    ASSERT_EQ(registry.at("parkedFolders").size(), 1u) << registry;
    EXPECT_EQ(registry["parkedFolders"][0].at("path"), parked.string());

    deliver("merloThawAll", "");
    host.waitForLine("Suite command merloThawAll from ZentoYulta");
    host.waitForLine("merloThawAll ignored: it is a command of ZentoMerlo");
    EXPECT_EQ(host.terminate(), 0);
}

} // namespace

namespace {

std::string isoNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

TEST(SuiteStatus, PrintsTheBoardWithTheMemoryApplicationsBadge) {
    zentotest::TempDir home;
    const auto base = home.path() / ".local/share/Kelvane/SuiteTelemetry";
    const nlohmann::json merlo{
        {"timestamp", isoNow()}, {"senderPID", static_cast<int>(::getpid())}, {"physicalTotalBytes", 16000000000LL},
        {"physicalUsedBytes", 8000000000LL}, {"compressedBytes", 0}, {"usedPercent", 50.0}, {"swapTotalBytes", 0},
        {"swapUsedBytes", 0}, {"swapFileCount", 0}, {"swapEncrypted", true}, {"pressureLevel", "normal"},
        {"healthScore", 90}, {"activeDiskPoolCount", 1}, {"diskPoolVirtualBytes", 64000000000LL},
        {"diskPoolActualDiskBytes", 0}, {"diskPoolNames", {"Pool1"}}, {"mountedSparseDiskCount", 0},
        {"sparseDiskVirtualBytes", 0}, {"sparseDiskActualBytes", 0}, {"sparseDiskNames", nlohmann::json::array()},
        {"mountedRAMDiskCount", 0}, {"ramDiskTotalBytes", 0}, {"ramDiskNames", nlohmann::json::array()},
        {"frozenAppCount", 0}, {"frozenPIDs", nlohmann::json::array()}, {"reclaimedFromFrozenBytes", 0}};
    zentotest::writeFile(base / "zentomerlo-live.json", merlo.dump());
    const nlohmann::json tile{{"app", "ZentoDravo"}, {"timestamp", isoNow()}, {"senderPID", static_cast<int>(::getpid())},
                              {"titleEN", "Processes"}, {"titleTR", "Süreçler"}, {"primaryMetric", "312"},
                              {"symbolName", "cpu"}, {"tone", "active"}, {"priority", 2}};
    zentotest::writeFile(base / "LiveTiles" / "zentodravo.json", tile.dump());

    const auto text = suite(home.path(), {"status"});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("Virtual memory: Pool 64.00 GB\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("ZentoMerlo:     status used"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("ZentoDravo — Processes: 312"), std::string::npos) << text.out;

    const auto asJSON = suite(home.path(), {"status", "--json"});
    ASSERT_EQ(asJSON.exitCode, 0) << asJSON.err;
    const auto board = nlohmann::json::parse(asJSON.out);
    EXPECT_EQ(board["virtualMemory"]["badgeText"], "Pool 64.00 GB");
    EXPECT_EQ(board["virtualMemory"]["isZentoMerloRunning"], true);
    EXPECT_EQ(board["statuses"]["ZentoMerlo"]["diskPoolNames"], nlohmann::json({"Pool1"}));
    EXPECT_EQ(board["tiles"].size(), 1u);

    const auto usage = suite(home.path(), {"status", "--yaml"});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_EQ(usage.err.rfind("Unknown option: --yaml\n", 0), 0u) << usage.err;
}

} // namespace
