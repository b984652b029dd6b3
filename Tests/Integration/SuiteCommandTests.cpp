/*
 * Runs the host program's `suite` commands as child processes: `send` with wrong arguments, `send`
 * to a running host, command files written as another application would, and the `status` board.
 * Each test has a temporary home, so registry, command and telemetry files are its own. The tests
 * that start a host also give it a private session bus, and sender and host must share that bus
 * address for a notification to arrive. They follow the host through its printed lines, and wait
 * for its listening line before the first command is sent.
 */
#include "Support/PrivateSessionBus.hpp"
#include "Support/RunningHost.hpp"
#include "Support/TestSupport.hpp"
#include "ZentoQuarnCore/CannedLoopbackServer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using zentotest::RunningHost;

// HOME and the XDG folders in `home`, English texts, and the session bus at `bus`.
std::map<std::string, std::string> environmentOf(const fs::path& home, const std::string& bus) {
    auto environment = zentotest::homeEnvironment(home);
    // Inserting into a map keeps entries that already exist, so a key that homeEnvironment has set
    // keeps its value and only missing ones are added.
    environment.insert({{"XDG_DATA_DIRS", (home / "system").string()},
                        {"LANGUAGE", "en"},
                        {"LC_ALL", "C"},
                        {"DBUS_SESSION_BUS_ADDRESS", bus}});
    return environment;
}

// `zentoquarn-host suite …` run to its end in `home`.
zentotest::ProgramResult suite(const fs::path& home, std::vector<std::string> args, const std::string& bus = "") {
    // `args` is a copy, so the caller's list stays as it was: {"send", "quarnStopAll"} runs as
    // {"suite", "send", "quarnStopAll"}.
    args.insert(args.begin(), "suite");
    zentotest::ProgramOptions options;
    options.environment = environmentOf(home, bus);
    return zentotest::runProgram(ZENTO_HOST_PATH, args, options);
}

// The whole line `line`, as a pattern.
// Appended, not "^" + a temporary: GCC 12 warns falsely of an overlapping copy there.
std::string exactly(const std::string& line) { return std::string("^").append(RE2::QuoteMeta(line)).append("$"); }

// Without its fail option curl exits with 0 for any HTTP response, even a 404, so true means that
// a server answered, not that the page was found. A refused connection or ten seconds without a
// complete answer gives false.
bool answersHTTP(std::uint16_t port) {
    return zentotest::runProgram("curl", {"-sS", "-o", "/dev/null", "--max-time", "10",
                                          "http://127.0.0.1:" + std::to_string(port) + "/"})
               .exitCode == 0;
}

fs::path registryFile(const fs::path& home) { return home / ".local/share/Kelvane/ZentoQuarn/sites.json"; }

TEST(SuiteSend, UsageErrorsNameWhatIsWrong) {
    zentotest::TempDir home;
    // Each case pairs arguments with the start of the expected error text. "quarnstopall" shows
    // that kinds are matched with their exact case, "12x" that a number followed by other
    // characters is refused, and the bare "--payload" that an option at the end may not lack its
    // value.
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
        // rfind with position 0 can only match at the very start, so this is a prefix test that
        // allows more text after the message.
        EXPECT_EQ(result.err.rfind(message, 0), 0u) << result.err;
        EXPECT_EQ(result.out, "");
    }
    // A well-formed command that cannot be delivered is no usage error.
    const auto refused = suite(home.path(), {"send", "merloFreezePID", "--pid", "0"});
    // Exit code 1 separates a refused delivery from the usage errors above, which give 2. The
    // process id 0 is a well-formed number, so it passes the argument check and is turned down
    // later, with one message on each stream.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "Invalid target process ID.\n");
    EXPECT_EQ(refused.err, "Invalid target PID.\n");
}

// On a session bus of its own: while another test's host held the product's
// bus name, this host could not claim it.
TEST(SuiteSend, CommandsReachTheRunningHostByBothRoutes) {
    zentotest::TempDir home;
    zentotest::PrivateSessionBus bus;
    const auto project = home.path() / "Projects/blog";
    zentotest::writeFile(project / "index.html", "<h1>blog</h1>");
    // Registers the project without HTTPS before the host starts, so the registry holds exactly
    // one site and the later change of its httpsEnabled value can be seen.
    ASSERT_EQ(zentotest::runCLI(home.path(), {"link"}, {{{"DBUS_SESSION_BUS_ADDRESS", bus.address()}}, project, ""})
                  .exitCode,
              0);
    // The command-line route finds this product's tool in ~/.local/bin.
    fs::create_directories(home.path() / ".local/bin");
    fs::create_symlink(ZENTO_CLI_PATH, home.path() / ".local/bin/zentoquarn");

    // Port 0 for each server avoids clashes with other tests and with servers already on the
    // machine. The number really in use is read from the host's output.
    RunningHost host(home.path(),
                     {"--http-port", "0", "--https-port", "0", "--dns-port", "0", "--smtp-port", "0", "--dump-port", "0"},
                     {environmentOf(home.path(), bus.address())});
    const std::uint16_t http = host.waitForPort("HTTP server");
    // A bus signal is not kept for listeners that arrive later, so sending before this line
    // appears could lose the command.
    host.waitForLine(exactly("Suite bus: listening for ZentoQuarn's commands"));

    // Headless with a command-line form: `zentoquarn secure all` runs.
    const auto secure = suite(home.path(), {"send", "quarnToggleTLS"}, bus.address());
    EXPECT_EQ(secure.exitCode, 0) << secure.out << secure.err;
    // The registry on disk is the evidence that the command ran: the site was linked without HTTPS
    // and must now have it enabled.
    const auto sites = nlohmann::json::parse(zentotest::readFile(registryFile(home.path())));
    ASSERT_EQ(sites.at("sites").size(), 1u) << sites;
    EXPECT_EQ(sites["sites"][0].at("httpsEnabled"), true) << sites;

    // Headless without a form: the command file and the notification reach the host.
    host.mark();
    const auto stop = suite(home.path(), {"send", "quarnStopAll"}, bus.address());
    EXPECT_EQ(stop.exitCode, 0) << stop.err;
    EXPECT_EQ(stop.out, "Sent quarnStopAll silently to running ZentoQuarn.\n");
    host.waitForLine(exactly("Suite command quarnStopAll from ZentoQuarn"));
    // Waiting for the stop to be reported comes before the HTTP check, which could otherwise still
    // reach a server that is shutting down.
    host.waitForLine(exactly("HTTP server: stopped"));
    EXPECT_FALSE(answersHTTP(http));
    // The host must remove the command file once it has taken the command.
    EXPECT_FALSE(fs::exists(home.path() / ".local/share/Kelvane/SuiteTelemetry/Commands/zentoquarn-cmd.json"));

    host.mark();
    const auto start = suite(home.path(), {"send", "quarnStartAll"}, bus.address());
    EXPECT_EQ(start.exitCode, 0) << start.err;
    // The restarted server may get another port, because it was configured with port 0. The number
    // is therefore read again instead of reusing `http`.
    EXPECT_TRUE(answersHTTP(host.waitForPort("HTTP server")));
    EXPECT_EQ(host.signalAndWait(SIGTERM), 0);
}

TEST(SuiteSend, TheHostCarriesOutCommandFilesFromOtherApplications) {
    zentotest::TempDir home;
    zentotest::PrivateSessionBus bus;
    const auto parked = home.path() / "Sites";
    // One subfolder inside the parked folder accounts for the "1 total sites" expected further
    // down.
    fs::create_directories(parked / "shop");
    RunningHost host(home.path(),
                     {"--http-port", "0", "--https-port", "0", "--dns-port", "0", "--smtp-port", "0", "--dump-port", "0",
                      "--no-request-log"},
                     {environmentOf(home.path(), bus.address())});
    host.waitForLine(exactly("Suite bus: listening for ZentoQuarn's commands"));

    // Another application writes our command file and wakes us with dbus-send.
    const auto deliver = [&](const std::string& kind, const std::string& payload) {
        // Marked before anything is sent, so that the waits after a delivery concern this command.
        // The same "Suite command quarnParkFolder" line is awaited twice in this test.
        host.mark();
        const auto file = home.path() / ".local/share/Kelvane/SuiteTelemetry/Commands/zentoquarn-cmd.json";
        const std::string now = [] {
            char text[32];
            const std::time_t t = std::time(nullptr);
            std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
            return std::string(text);
        }();
        // The file has to be in place before the signal goes out, since kind and payload travel
        // only in the file. The id is the same for all three deliveries, so the test also relies
        // on the host not dropping a command for a repeated id.
        zentotest::writeFile(file, nlohmann::json{{"id", "6F1C2B7A-0D4E-4F5A-9B8C-7D6E5F4A3B2C"},
                                                  {"timestamp", now},
                                                  {"sourceApp", "ZentoYulta"},
                                                  {"targetApp", "ZentoQuarn"},
                                                  {"kind", kind},
                                                  {"payload", payload}}
                                       .dump());
        ::chmod(file.c_str(), 0600);
        // dbus-send finds the session bus through this variable, and it must be the private bus on
        // which the host listens.
        zentotest::ProgramOptions onTheBus;
        onTheBus.environment = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
        const auto sent = zentotest::runProgram(
            "dbus-send", {"--session", "--type=signal", "/com/kelvane/Notifications",
                          "com.kelvane.DistributedNotification.Posted", "string:com.kelvane.suite.command.zentoquarn",
                          "string:", "dict:string:string:"},
            onTheBus);
        // ASSERT_EQ returns from the function it stands in, so the lambda must return void, and a
        // failure here leaves `deliver` rather than the whole test.
        ASSERT_EQ(sent.exitCode, 0) << sent.err;
    };

    // A payload that would be read as an option is passed after "--": it names
    // a folder (here none), never an option of `park`.
    deliver("quarnParkFolder", "--https");
    host.waitForLine(exactly("Suite command quarnParkFolder from ZentoYulta"));
    // The payload is reported as an absolute path. The pattern leaves the leading folders open and
    // fixes only the last part, which must be the payload itself.
    host.waitForLine("^quarnParkFolder: Error: folder does not exist: /.*/--https$");

    deliver("quarnParkFolder", parked.string());
    host.waitForLine(exactly("Suite command quarnParkFolder from ZentoYulta"));
    host.waitForLine(exactly("quarnParkFolder: Parked " + parked.string() + " (1 total sites)."));
    const auto registry = nlohmann::json::parse(zentotest::readFile(registryFile(home.path())));
    // Exactly one parked folder shows that the failed attempt before it left no entry in the
    // registry.
    ASSERT_EQ(registry.at("parkedFolders").size(), 1u) << registry;
    EXPECT_EQ(registry["parkedFolders"][0].at("path"), parked.string());

    // The file is addressed to this product, but the kind belongs to another one. The host must
    // report the command and decline it, then keep running until it is told to stop.
    deliver("merloThawAll", "");
    host.waitForLine(exactly("Suite command merloThawAll from ZentoYulta"));
    host.waitForLine(exactly("merloThawAll ignored: it is a command of ZentoMerlo"));
    EXPECT_EQ(host.signalAndWait(SIGTERM), 0);
}

} // namespace

namespace {

std::string isoNow() {
    const std::time_t now = std::time(nullptr);
    // gmtime_r fills this local value instead of a shared static one. The time has to be UTC
    // because the format ends in a literal Z.
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    // The formatted text takes 20 characters and a terminator, so 32 bytes leave room.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

TEST(SuiteStatus, PrintsTheBoardWithTheMemoryApplicationsBadge) {
    zentotest::TempDir home;
    const auto base = home.path() / ".local/share/Kelvane/SuiteTelemetry";
    // The current time and the id of this test process, which is alive during the run, describe a
    // sender that is active now. The board is expected to show the application as running.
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
    // The tile carries two titles, and the English one must be printed because the environment
    // sets LANGUAGE to "en".
    const nlohmann::json tile{{"app", "ZentoDravo"}, {"timestamp", isoNow()}, {"senderPID", static_cast<int>(::getpid())},
                              {"titleEN", "Processes"}, {"titleTR", "Süreçler"}, {"primaryMetric", "312"},
                              {"symbolName", "cpu"}, {"tone", "active"}, {"priority", 2}};
    zentotest::writeFile(base / "LiveTiles" / "zentodravo.json", tile.dump());

    const auto text = suite(home.path(), {"status"});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    // The badge counts in decimal units: diskPoolVirtualBytes is 64000000000, and divided by
    // 1000000000 that gives 64.00 GB. Binary units would give 59.60.
    EXPECT_NE(text.out.find("Virtual memory: Pool 64.00 GB\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("ZentoMerlo:     status used"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("ZentoDravo — Processes: 312"), std::string::npos) << text.out;

    const auto asJSON = suite(home.path(), {"status", "--json"});
    // Asserted before parsing, because the output of a failed run need not be JSON and the parser
    // would throw.
    ASSERT_EQ(asJSON.exitCode, 0) << asJSON.err;
    const auto board = nlohmann::json::parse(asJSON.out);
    EXPECT_EQ(board["virtualMemory"]["badgeText"], "Pool 64.00 GB");
    EXPECT_EQ(board["virtualMemory"]["isZentoMerloRunning"], true);
    EXPECT_EQ(board["statuses"]["ZentoMerlo"]["diskPoolNames"], nlohmann::json({"Pool1"}));
    EXPECT_EQ(board["tiles"].size(), 1u);

    // An unknown option to `status` follows the same rule as for `send`: exit code 2 and a message
    // that starts by naming the option.
    const auto usage = suite(home.path(), {"status", "--yaml"});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_EQ(usage.err.rfind("Unknown option: --yaml\n", 0), 0u) << usage.err;
}

} // namespace
