/*
 * Follows suite commands from sender to receiver over a real session bus, a command file and real
 * helper scripts. A headless command goes to a tool if there is one and otherwise to a running
 * target; commands that open a view or overlay are delivered to the application itself, which may
 * be launched for them. The file carries the command, and a notification wakes a listener that
 * reads and removes it. The fixture gives each test its own home and bus object, and tests have to
 * drive the main executor, since callbacks and pickups arrive there.
 */
#include "ZentoKit/System/ZentoSuiteCommandBus.hpp"

#include "Platform/Iso8601.hpp"
#include "Platform/SessionBus.hpp"
#include "ZentoKit/SuiteTestSupport.hpp"
#include "ZentoKit/System/ZentoSuiteCLIBridge.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

using namespace zentokit;
using namespace std::chrono_literals;
using App = ZentoSuiteApp;
using Kind = ZentoSuiteCommandKind;
using CommandTransport = ZentoSuiteCommandTransport;
using Result = ZentoSuiteCommandResult;
using zentotest::SuiteHome;

namespace {

// lstat describes a symbolic link itself and not the file behind it. The mask drops the file type
// and keeps the permission and special bits. If the call fails, the zeroed struct yields 0, which
// matches none of the modes expected here.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

class CommandBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Notifications, activation and the check for a running target go through the bus. Without
        // one these tests are skipped, not failed.
        if (!zentotest::hasSessionBus()) GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
    }

    // Sends from Quarn with neither name nor payload and blocks until the result is in. The
    // defaults neither launch nor raise the target, so tests that want either have to say so.
    Result execute(Kind kind, App to, std::optional<std::int32_t> pid = {}, bool launchIfNeeded = false,
                   bool bringToFront = false, std::vector<std::string> extra = {}) {
        return zentotest::awaitOnMain(bus->execute(kind, App::zentoQuarn, to, pid, std::nullopt, std::nullopt,
                                                   launchIfNeeded, bringToFront, std::move(extra), 10));
    }

    // Runs send on the main executor: the call is posted, and poll then works it off. The lambda
    // refers to a local variable, so it must have run before this function returns; if it did not
    // run, the answer stays false.
    bool sendOnMain(Kind kind, App to, std::optional<std::int32_t> pid = {}) {
        bool sent = false;
        platform::MainExecutor::shared().post(
            [&] { sent = bus->send(kind, App::zentoQuarn, to, pid, std::nullopt, std::nullopt, false, false); });
        platform::MainExecutor::shared().poll();
        return sent;
    }

    // The caller sets the timestamp, which lets a test decide how old the command looks to a
    // reader.
    ZentoSuiteCommandEnvelope envelope(App target, Kind kind, std::chrono::system_clock::time_point at) {
        return ZentoSuiteCommandEnvelope{platform::UUID(), at, App::zentoMerlo, target, kind, {}, {}, {}};
    }

    // Has to stay above bus and tools, because members are initialised in the order they are
    // declared and both of those build their paths from it. It is also destroyed after them.
    SuiteHome home;
    std::shared_ptr<ZentoSuiteCommandBus> bus = std::make_shared<ZentoSuiteCommandBus>(home / "suite");
    std::string tools = (home / "tools").string();
};

} // namespace

TEST_F(CommandBusTest, CommandFilesAreOwnerOnlyAndHoldTheLastCommand) {
    EXPECT_EQ(ZentoSuiteCommandBus::notificationName(App::zentoMerlo), "com.kelvane.suite.command.zentomerlo");
    EXPECT_EQ(ZentoSuiteCLIBridge::dataChangedNotificationName(App::zentoMerlo), "com.kelvane.suite.datachanged.zentomerlo");
    EXPECT_EQ(ZentoSuiteCommandBus().commandsDirectory(), home / "data/Kelvane/SuiteTelemetry/Commands");

    // The file stores the time in ISO 8601 text. A time on a whole second survives that trip, so
    // an envelope read back can equal the one written.
    const auto at = *platform::iso8601::parse("2026-03-01T10:20:30Z");
    auto first = envelope(App::zentoMerlo, Kind::merloFreezePID, at);
    first.targetPID = 4242;
    first.payload = "x y";
    ASSERT_TRUE(bus->enqueue(first));
    const auto file = home / "suite/Commands/zentomerlo-cmd.json";
    EXPECT_EQ(modeOf(home / "suite/Commands"), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    const auto written = nlohmann::json::parse(zentotest::readFile(file));
    // Compared as parsed JSON, so the order of keys does not matter. The envelope has no name, and
    // the file leaves that key out instead of writing null.
    EXPECT_EQ(written, nlohmann::json::parse(R"({"id":")" + first.id.string() +
                                          R"(","timestamp":"2026-03-01T10:20:30Z","sourceApp":"ZentoMerlo",)"
                                          R"("targetApp":"ZentoMerlo","kind":"merloFreezePID","targetPID":4242,"payload":"x y"})"));
    EXPECT_EQ(zentotest::readFile(file).find('\n'), std::string::npos);

    const auto second = envelope(App::zentoMerlo, Kind::merloThawAll, at);
    ASSERT_TRUE(bus->enqueue(second));
    // One file serves each target, so the second command replaces the first and is the only one a
    // reader can still get. Peeking leaves it in place.
    EXPECT_EQ(bus->peekPendingCommand(App::zentoMerlo, at, 25), second);

    // A file someone loosened is replaced by one the reader accepts.
    std::filesystem::permissions(file, std::filesystem::perms(0664));
    // Overwriting the contents alone would keep mode 0664, which readers refuse. The mode check
    // and the pickup below show that both contents and permissions are new.
    ASSERT_TRUE(bus->enqueue(first));
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(bus->consumePendingCommand(App::zentoMerlo, at, 25), first);
}

// A pickup has to pass two kinds of check. A file that fails on owner, mode, type or size is left
// where it is; one that passes but holds an unusable command is removed by a consume, so that it
// does not come up again.
TEST_F(CommandBusTest, PickupsTakeOnlyFreshTrustedCommandsForTheirTarget) {
    const auto at = *platform::iso8601::parse("2026-03-01T10:20:30Z");
    const auto file = bus->commandFilePath(App::zentoMerlo);
    const std::string valid = nlohmann::json(envelope(App::zentoMerlo, Kind::merloThawAll, at)).dump();
    struct Case {
        const char* label;
        // When empty, the loop writes no file and leaves it to tamper to create whatever stands at
        // that path.
        std::string contents;
        // Moves the reader's clock while the command's timestamp stays fixed. With a window of 25
        // s, an offset of 25 s is still accepted, 25.5 s is too old, and -25.5 s makes the command
        // lie too far in the future.
        std::chrono::system_clock::duration nowOffset;
        // Runs after the file was written with mode 0600, so the change it makes is the one thing
        // that differs from an acceptable file.
        std::function<void()> tamper;
        bool delivered;
        // Tells what consume leaves behind, separately from delivery: a stale command is not
        // delivered but does go, while a group-writable file is neither delivered nor removed.
        bool consumeRemoves;
    };
    const std::vector<Case> cases{
        {"exactly 25 s old", valid, 25s, {}, true, true},
        {"25.5 s old", valid, 25500ms, {}, false, true},
        {"25.5 s in the future", valid, -25500ms, {}, false, true},
        {"invalid JSON", "{not json", 0s, {}, false, true},
        {"unknown kind", R"({"id":"0A2C1E9B-1111-4222-8333-444455556666","timestamp":"2026-03-01T10:20:30Z",)"
                         R"("sourceApp":"ZentoMerlo","targetApp":"ZentoMerlo","kind":"merloMelt"})", 0s, {}, false, true},
        {"another target", nlohmann::json(envelope(App::zentoLodri, Kind::lodriNextTrack, at)).dump(), 0s, {}, false, true},
        {"group-writable", valid, 0s, [&] { std::filesystem::permissions(file, std::filesystem::perms(0664)); }, false, false},
        {"owned by another user", valid, 0s, [&] {
             if (::chown(file.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot give the file away";
         }, false, false},
        {"a symbolic link", "", 0s, [&] {
             // The file behind the link has valid contents and mode 0600. That leaves the link
             // itself as the reason for the refusal.
             zentotest::writeFile(home / "elsewhere.json", valid);
             ::chmod((home / "elsewhere.json").c_str(), 0600);
             std::filesystem::create_symlink(home / "elsewhere.json", file);
         }, false, false},
        // Read with a bound, and only a regular file: neither a huge file nor a
        // FIFO without a writer holds the reader up.
        {"padded to the 1 MiB bound", valid + std::string(1024 * 1024 - valid.size(), ' '), 0s, {}, true, true},
        {"one byte over the bound", valid + std::string(1024 * 1024 + 1 - valid.size(), ' '), 0s, {}, false, false},
        {"a sparse gigabyte", valid, 0s, [&] { std::filesystem::resize_file(file, 1ull << 30); }, false, false},
        {"a FIFO", "", 0s, [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, false, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        // Clearing the whole folder keeps a link, a FIFO or odd permissions from one row out of
        // the next.
        std::filesystem::remove_all(file.parent_path());
        std::filesystem::create_directories(file.parent_path());
        if (!row.contents.empty()) {
            zentotest::writeFile(file, row.contents);
            ::chmod(file.c_str(), 0600);
        }
        if (row.tamper) row.tamper();
        const auto now = at + row.nowOffset;

        // Peek comes before consume because consume may take the file away. Both have to agree on
        // whether the command is delivered.
        EXPECT_EQ(bus->peekPendingCommand(App::zentoMerlo, now, 25).has_value(), row.delivered);
        // is_symlink is asked as well because exists follows a link and so tells about the file it
        // points to, not about the entry in the folder.
        EXPECT_TRUE(std::filesystem::is_symlink(file) || std::filesystem::exists(file)) << "peek never removes";
        EXPECT_EQ(bus->consumePendingCommand(App::zentoMerlo, now, 25).has_value(), row.delivered);
        EXPECT_EQ(!std::filesystem::is_symlink(file) && !std::filesystem::exists(file), row.consumeRemoves);
    }
}

// PIDs below 2 are refused before a route is chosen. execute explains this with code 2, while send
// can only answer false.
TEST_F(CommandBusTest, InvalidProcessIDsAreRefused) {
    const Result invalid{false, 2, "", "Invalid target PID.", CommandTransport::unavailable(), "Invalid target process ID."};
    for (std::int32_t pid : {0, 1, -5}) {
        EXPECT_EQ(execute(Kind::merloFreezePID, App::zentoMerlo, pid), invalid) << pid;
        EXPECT_FALSE(sendOnMain(Kind::merloFreezePID, App::zentoMerlo, pid)) << pid;
    }
    // Even the folder is absent, so the refusals came before any attempt to write a command file.
    EXPECT_FALSE(std::filesystem::exists(bus->commandsDirectory()));
}

TEST_F(CommandBusTest, AHeadlessToolResultIsReturnedAsItIsAndWritesNoFile) {
    // The target runs, and the call below also permits launching and raising it. The tool's
    // failure still has to be the final answer, with no second try through another route.
    zentotest::RunningInstalledApp target(home, App::zentoMerlo);
    // 2 is the smallest PID that gets through. The script compares its full argument list with
    // "freeze 2 --json" and exits with 9 on any difference, so the expected code 3 also confirms
    // the arguments.
    zentotest::writeScript(home / "tools/zentomerlo-cli",
                           "[ \"$*\" = 'freeze 2 --json' ] || exit 9\necho 'no such process' >&2\nexit 3");
    const auto result = execute(Kind::merloFreezePID, App::zentoMerlo, 2, true, true, {tools});
    EXPECT_EQ(result, (Result{false, 3, "", "no such process", CommandTransport::cli("zentomerlo-cli"), "no such process"}));
    EXPECT_FALSE(std::filesystem::exists(bus->commandFilePath(App::zentoMerlo)));
}

TEST_F(CommandBusTest, AHeadlessCommandWithoutToolReachesOnlyARunningTarget) {
    // Declared before the listener, whose callback refers to it, so the vector is still there when
    // the listener is destroyed.
    std::vector<ZentoSuiteCommandEnvelope> received;
    auto listening = bus->startListening(App::zentoLodri, [&](const ZentoSuiteCommandEnvelope& e) { received.push_back(e); });
    {
        // The inner block limits how long the target counts as running. When it closes, the same
        // command has to take the other path.
        zentotest::RunningInstalledApp target(home, App::zentoLodri);
        EXPECT_EQ(execute(Kind::lodriNextTrack, App::zentoLodri),
                  (Result{true, 0, "", "", CommandTransport::liveDaemonSilentIPC(),
                          "Sent lodriNextTrack silently to running ZentoLodri."}));
        // execute reports that the command was sent, not that it was handled. The main executor
        // has to be driven until the listener has read the file.
        ASSERT_TRUE(zentotest::driveMainUntil([&] { return received.size() == 1; }));
        EXPECT_EQ(received[0].kind, Kind::lodriNextTrack);
        EXPECT_EQ(received[0].targetApp, App::zentoLodri);
        EXPECT_FALSE(std::filesystem::exists(bus->commandFilePath(App::zentoLodri))) << "the listener consumed it";
    }
    // Stopped: no route, whatever launchIfNeeded says.
    EXPECT_EQ(execute(Kind::lodriNextTrack, App::zentoLodri, {}, true, true),
              (Result{false, 127, "", "ZentoLodri CLI is unavailable and ZentoLodri is not running.",
                      CommandTransport::unavailable(), "ZentoLodri CLI not found and app is not running in background."}));
    EXPECT_FALSE(std::filesystem::exists(bus->commandFilePath(App::zentoLodri)));
}

TEST_F(CommandBusTest, OverlaysNeverRaiseTheTargetAndViewsRaiseItAfterTheNotification) {
    // Watching begins before the first command, so the recorded text holds both commands in the
    // order they crossed the bus.
    zentotest::BusWitness witness(App::zentoDravo);
    std::atomic<int> activations{0};
    // Owning the application's bus name is enough to count as running, with no process started.
    // The callback counts the requests to come to the front.
    platform::SessionBusNameClaim target(bundleIdentifier(App::zentoDravo), [&] { ++activations; });
    ASSERT_TRUE(target.isOwned());

    // bringToFront is true for this overlay just as for the view below. The kind decides whether
    // the request is honoured.
    const Result overlay = execute(Kind::dravoToggleQuickHUD, App::zentoDravo, {}, false, true);
    EXPECT_EQ(overlay, (Result{true, 0, "", "", CommandTransport::liveDaemonSilentIPC(), "Dispatched dravoToggleQuickHUD to ZentoDravo."}));
    // Waiting for this notification puts it in the record before the view is sent, so the later
    // search can treat it as the first of two.
    ASSERT_NE(witness.waitFor("com.kelvane.suite.command.zentodravo"), std::string::npos);

    const Result view = execute(Kind::dravoOpenPorts, App::zentoDravo, {}, false, true);
    EXPECT_EQ(view, (Result{true, 0, "", "", CommandTransport::liveDaemonSilentIPC(), "Dispatched dravoOpenPorts to ZentoDravo."}));
    ASSERT_TRUE(zentotest::driveMainUntil([&] { return activations.load() >= 1; }));
    const auto activation = witness.waitFor("member=Activate");
    const std::string seen = witness.text();
    // The inner find locates the overlay's notification, and the search resumes one character
    // further on to reach the view's. Its position must be smaller than that of Activate, so that
    // the target hears of the command before it is raised.
    const auto secondNotification = seen.find("com.kelvane.suite.command.zentodravo",
                                              seen.find("com.kelvane.suite.command.zentodravo") + 1);
    EXPECT_NE(secondNotification, std::string::npos);
    EXPECT_LT(secondNotification, activation) << seen;
    // A further Activate in the record would have come from the overlay or from a repeated
    // request.
    EXPECT_EQ(seen.find("member=Activate", activation + 1), std::string::npos) << "only the view raised it";
    EXPECT_EQ(activations.load(), 1);
}

TEST_F(CommandBusTest, AnInstalledTargetIsLaunchedWithTheFileAndNoNotification) {
    std::atomic<int> notifications{0};
    // Set up before any command is sent, so that a notification from either launch would be
    // counted.
    auto observing = platform::DistributedNotificationCenter::observe(
        ZentoSuiteCommandBus::notificationName(App::zentoTesvo), [&](const auto&) { ++notifications; });
    // The launched program tells which activation token it inherited: the one
    // that lets its window take the focus, handed on only when it is to come
    // to the front.
    zentotest::ScopedEnvironment token({{"XDG_ACTIVATION_TOKEN", "token-1"}, {"DESKTOP_STARTUP_ID", std::nullopt}});
    const auto marker = home / "launched";
    // The script writes to a temporary name and then renames it. The marker thus appears with its
    // full contents, and a test that waits for it to exist can read it at once.
    home.installEntry(App::zentoTesvo,
                      zentotest::writeScript(home / "apps/tesvo",
                                             "echo \"${XDG_ACTIVATION_TOKEN:-none}\" > '" + marker.string() + ".tmp' && mv '" +
                                                 marker.string() + ".tmp' '" + marker.string() + "'"));

    // Being installed is not enough: without launchIfNeeded a target that is not running counts as
    // unavailable, and no file is left for a later start to pick up.
    EXPECT_EQ(execute(Kind::tesvoCompose, App::zentoTesvo, {}, false, true),
              (Result{false, 1, "", "ZentoTesvo is not installed or unavailable.",
                      CommandTransport::unavailable(), "ZentoTesvo is not installed."}));
    EXPECT_FALSE(std::filesystem::exists(bus->commandFilePath(App::zentoTesvo)));

    for (const bool bringToFront : {true, false}) {
        SCOPED_TRACE(bringToFront);
        // Without this the second round would find the first round's marker and read its token
        // before the new program had written anything.
        std::filesystem::remove(marker);
        EXPECT_EQ(execute(Kind::tesvoCompose, App::zentoTesvo, {}, true, bringToFront),
                  (Result{true, 0, "", "", CommandTransport::guiLaunch(), "Dispatched tesvoCompose to ZentoTesvo."}));
        // No listener runs in this test, so the command is still waiting in its file, where a
        // launched application would look for it.
        EXPECT_TRUE(bus->peekPendingCommand(App::zentoTesvo, std::chrono::system_clock::now(), 25));
        ASSERT_TRUE(zentotest::driveMainUntil([&] { return std::filesystem::exists(marker); }));
        // The script prints "none" when the variable is unset or empty. The newline comes from
        // echo.
        EXPECT_EQ(zentotest::readFile(marker), bringToFront ? "token-1\n" : "none\n");
    }
    EXPECT_EQ(notifications.load(), 0);
}

TEST_F(CommandBusTest, ACommandFileThatCannotBeWrittenForARunningTarget) {
    // The commands folder's place is taken by a file: nothing can be written.
    zentotest::writeFile(bus->commandsDirectory(), "");
    // The two targets are made to run in different ways, one by a claimed bus name and one through
    // the fixture helper. Both are reachable, so the failures below come from the file that could
    // not be written.
    platform::SessionBusNameClaim gorvi(bundleIdentifier(App::zentoGorvi), [] {});
    zentotest::RunningInstalledApp hulve(home, App::zentoHulve);
    ASSERT_TRUE(gorvi.isOwned());
    // A headless command has its own failure; a view's is the not-delivered one.
    EXPECT_EQ(execute(Kind::hulveLockVault, App::zentoHulve, {}, true, true),
              (Result{false, 1, "", "Failed to enqueue silent IPC command.",
                      CommandTransport::liveDaemonSilentIPC(), "Failed to send command to ZentoHulve."}));
    EXPECT_EQ(execute(Kind::gorviOpenFile, App::zentoGorvi, {}, true, true),
              (Result{false, 1, "", "ZentoGorvi is not installed or unavailable.",
                      CommandTransport::unavailable(), "ZentoGorvi is not installed."}));
}

TEST_F(CommandBusTest, SendAsksTheAddressedApplicationForATool) {
    // ZentoKetsa is addressed, the kind is ZentoCeldo's. Only Celdo's tool: the
    // gate refuses, and Ketsa is not running.
    const auto marker = home / "scanned";
    // send takes no extra tool folders, so the script goes into ~/.local/bin, which is part of the
    // ordinary lookup. It records its arguments to prove that it ran.
    zentotest::writeScript(home / ".local/bin/zentoceldo-cli", "echo \"$*\" > '" + marker.string() + "'");
    EXPECT_FALSE(sendOnMain(Kind::celdoScanDevices, App::zentoKetsa));

    // Both tools: the run uses Celdo's.
    zentotest::writeScript(home / ".local/bin/zentoketsa-cli", "");
    EXPECT_TRUE(sendOnMain(Kind::celdoScanDevices, App::zentoKetsa));
    // The shell creates the marker when it opens the redirection, before echo has written to it.
    // Checking for contents as well avoids reading an empty file.
    ASSERT_TRUE(zentotest::driveMainUntil([&] { return std::filesystem::exists(marker) && !zentotest::readFile(marker).empty(); }));
    EXPECT_EQ(zentotest::readFile(marker), "scan --json\n");
    EXPECT_FALSE(std::filesystem::exists(bus->commandFilePath(App::zentoKetsa)));

    // Only Ketsa's tool: the command goes out, and the run finds no tool to use.
    std::filesystem::remove(home / ".local/bin/zentoceldo-cli");
    std::filesystem::remove(marker);
    // True means here that the command was accepted for a run, not that a tool was found or
    // succeeded.
    EXPECT_TRUE(sendOnMain(Kind::celdoScanDevices, App::zentoKetsa));
    // The condition can't become true, so this simply drives the main executor for half a second.
    // A wrong run or a stray file gets time to show up before the checks.
    zentotest::driveMainUntil([] { return false; }, 500ms);
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_FALSE(std::filesystem::exists(bus->commandFilePath(App::zentoKetsa)));
}

TEST_F(CommandBusTest, ACommandWrittenBeforeListeningIsPickedUpOnceShortlyAfter) {
    // Written ten seconds in the past with no listener present, so the pickup cannot depend on a
    // notification sent at the moment of writing.
    ASSERT_TRUE(bus->enqueue(envelope(App::zentoJarno, Kind::jarnoOpenBatch, std::chrono::system_clock::now() - 10s)));
    int received = 0;
    // Taken before startListening, so the measured time cannot come out shorter than the delay
    // itself.
    const auto started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration tookUntilPickup{};
    bool onMain = false;
    auto listening = bus->startListening(App::zentoJarno, [&](const ZentoSuiteCommandEnvelope& e) {
        ++received;
        onMain = platform::MainExecutor::shared().isCurrentThread();
        tookUntilPickup = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(e.kind, Kind::jarnoOpenBatch);
    });
    ASSERT_TRUE(zentotest::driveMainUntil([&] { return received == 1; }));
    EXPECT_TRUE(onMain);
    EXPECT_GE(tookUntilPickup, ZentoSuiteCommandBus::firstPickupDelay);
    // Later wake-ups find nothing left.
    platform::DistributedNotificationCenter::post(ZentoSuiteCommandBus::notificationName(App::zentoJarno));
    zentotest::driveMainUntil([] { return false; }, 500ms);
    EXPECT_EQ(received, 1);
}

TEST_F(CommandBusTest, DataChangedReachesItsObserversOnTheMainThread) {
    int calls = 0;
    bool onMain = false;
    auto observing = bus->observeDataChanged(App::zentoVisko, [&] {
        ++calls;
        onMain = platform::MainExecutor::shared().isCurrentThread();
    });
    // Posted first, so that an observer which ignored the application's name would be called by
    // this one too and push the count past 1.
    ZentoSuiteCLIBridge::postDataChanged(App::zentoLenza); // another application's news
    ZentoSuiteCLIBridge::postDataChanged(App::zentoVisko);
    ASSERT_TRUE(zentotest::driveMainUntil([&] { return calls == 1; }));
    EXPECT_TRUE(onMain);
    // Gives a late or repeated call time to arrive. The wait above ends as soon as the count is 1
    // and would miss it.
    zentotest::driveMainUntil([] { return false; }, 300ms);
    EXPECT_EQ(calls, 1);
}
