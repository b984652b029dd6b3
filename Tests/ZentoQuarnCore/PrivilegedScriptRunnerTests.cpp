#include "Support/TestSupport.hpp"
#include "ZentoKit/Utilities/ZentoProcessError.hpp"
#include "ZentoQuarnCore/Services/LinuxSystemBridgeBackend.hpp"
#include "ZentoQuarnCore/Services/MacOSSystemBridgeBackend.hpp"
#include "ZentoQuarnCore/Services/SystemBridgeService.hpp"

#include <gtest/gtest.h>

using Env = std::map<std::string, std::optional<std::string>>;

#include <sys/stat.h>

using namespace zentoquarn;
using zentokit::ZentoProcessError;
using zentotest::ScopedEnvironment;
using zentotest::TempDir;
using zentotest::writeFile;

namespace {

// A stand-in for pkexec or sudo: notes its name and arguments, then behaves
// as STUB_MODE says: "run" runs its arguments with the script on standard
// input, "dismissed" and "refused" answer as pkexec does.
const std::string kElevatorStub = R"(#!/bin/bash
echo "$(basename "$0") $*" >> "$STUB_LOG"
case "$STUB_MODE" in
  run) exec "$@" ;;
  dismissed) echo 'Error executing command as another user: Request dismissed' >&2; exit 126 ;;
  refused) echo 'Error executing command as another user: Not authorized' >&2; exit 127 ;;
esac
)";

void writeExecutable(const std::filesystem::path& path, const std::string& text) {
    writeFile(path, text);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

class LinuxRunnerFixture : public ::testing::Test {
protected:
    LinuxRunnerFixture() {
        writeExecutable(root / "bin/pkexec", kElevatorStub);
        writeExecutable(root / "bin/sudo", kElevatorStub);
    }

    std::string run(const std::string& script, const std::string& mode, bool graphical) {
        ScopedEnvironment environment(Env{{"PATH", (root / "bin").string() + ":/usr/bin:/bin"},
                                       {"STUB_LOG", log.string()},
                                       {"STUB_MODE", mode},
                                       {"DISPLAY", graphical ? std::optional<std::string>(":0") : std::nullopt},
                                       {"WAYLAND_DISPLAY", std::nullopt}});
        LinuxSystemBridgeBackend::Locations locations;
        locations.runsAsAdministrator = [] { return false; };
        SystemBridgeService bridge(std::make_shared<LinuxSystemBridgeBackend>(locations), [](std::uint16_t) {
            return false;
        });
        return bridge.executeGuidedPrivilegedScript(script);
    }

    std::string failureText(const std::string& script, const std::string& mode, int expectedCode) {
        try {
            run(script, mode, true);
        } catch (const ZentoProcessError& error) {
            EXPECT_EQ(error.kind(), ZentoProcessError::Kind::nonZeroExit);
            EXPECT_EQ(error.code(), expectedCode);
            return error.what();
        }
        ADD_FAILURE() << "the run did not fail";
        return {};
    }

    TempDir root;
    std::filesystem::path log = root / "elevator.log";
};

} // namespace

TEST_F(LinuxRunnerFixture, GraphicalSessionsAskThroughPkexecAndTerminalsThroughSudo) {
    EXPECT_EQ(run("echo one\necho two >&2\necho \"  $((6 * 7))  \"", "run", true), "one\n  42");
    EXPECT_EQ(run("echo terminal", "run", false), "terminal");
    EXPECT_EQ(zentotest::readFile(log), "pkexec /bin/bash -s\nsudo /bin/bash -s\n");
}

// A step's announcement reaches the caller while the script still runs (this
// script goes on only once the caller has seen it), and never its output.
TEST_F(LinuxRunnerFixture, ProgressLinesArriveWhileTheScriptRuns) {
    const auto seen = root / "seen";
    const std::string script = "echo 'zentoquarn-progress: Updating the store...'\n"
                               "echo 'Skipped nothing' >&2\n"
                               "for i in $(seq 1200); do [ -f '" + seen.string() + "' ] && break; sleep 0.05; done\n"
                               "[ -f '" + seen.string() + "' ] && echo 'seen in time'\n"
                               "echo 'zentoquarn-progress: Last step...'\n"
                               "echo done";
    std::vector<std::string> lines;
    ScopedEnvironment environment(Env{{"PATH", (root / "bin").string() + ":/usr/bin:/bin"},
                                   {"STUB_LOG", log.string()},
                                   {"STUB_MODE", "run"}});
    LinuxSystemBridgeBackend::Locations locations;
    locations.runsAsAdministrator = [] { return false; };
    const std::string output =
        LinuxSystemBridgeBackend(locations).executePrivilegedScript(script, [&](std::string_view line) {
            lines.emplace_back(line);
            writeFile(seen, "");
        });
    EXPECT_EQ(output, "seen in time\ndone");
    EXPECT_EQ(lines, (std::vector<std::string>{"Updating the store...", "Last step..."}));
}

TEST_F(LinuxRunnerFixture, LongScriptsArriveWhole) {
    std::string script;
    for (int i = 0; i < 20000; ++i) {
        script += "n=" + std::to_string(i) + "\n";
    }
    EXPECT_EQ(run(script + "echo $n", "run", true), "19999");
}

TEST_F(LinuxRunnerFixture, FailuresCarryTheirOwnTextOrTheCancelText) {
    EXPECT_EQ(failureText("echo done", "dismissed", 126), "Administrator authorization cancelled.");
    EXPECT_EQ(failureText("echo done", "refused", 127), "Error executing command as another user: Not authorized");
    EXPECT_EQ(failureText("set -e\necho partial\necho '  nft: no such table  ' >&2\nexit 3", "run", 3),
              "nft: no such table");
    EXPECT_EQ(failureText("exit 4", "run", 4), "Administrator authorization cancelled.");
}

TEST_F(LinuxRunnerFixture, MissingPromptIsReportedByName) {
    std::filesystem::remove(root / "bin/sudo");
    ScopedEnvironment path(Env{{"PATH", (root / "bin").string()}});
    try {
        LinuxSystemBridgeBackend::Locations locations;
        locations.runsAsAdministrator = [] { return false; };
        // The machine's own sudo, if it has one, is not looked at: the prompts
        // are those of the test's folder.
        locations.findPrompt = [this](std::string_view name) -> std::optional<std::filesystem::path> {
            const std::filesystem::path prompt = root / "bin" / std::string(name);
            if (!std::filesystem::exists(prompt)) return std::nullopt;
            return prompt;
        };
        ScopedEnvironment terminal(Env{{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
        LinuxSystemBridgeBackend(locations).executePrivilegedScript("true");
        ADD_FAILURE() << "ran without sudo";
    } catch (const ZentoProcessError& error) {
        EXPECT_EQ(error.kind(), ZentoProcessError::Kind::binaryNotFound);
        EXPECT_EQ(error.name(), "sudo");
    }
}

namespace {

// Stands in for osascript: records the AppleScript source and what it finds
// at the script's path, then runs the script (or fails as asked).
const std::string kOsascriptStub = R"SH(#!/bin/bash
source="$2"
printf '%s\n' "$source" > "$STUB_LOG"
path="${source#do shell script \"/bin/bash \'}"
path="${path%\'\" with administrator privileges}"
stat -c '%a' "$(dirname "$path")" "$path" >> "$STUB_LOG"
case "$STUB_MODE" in
  run) /bin/bash "$path" ;;
  cancel) echo '0:42: execution error: User canceled. (-128)' >&2; exit 1 ;;
  silent) exit 1 ;;
esac
)SH";

} // namespace

TEST(MacOSRunner, ScriptRunsFromAPrivateFolderThatIsRemovedAfterwards) {
    TempDir root;
    std::filesystem::create_directories(root / "tmp");
    MacOSSystemBridgeBackend::Locations locations;
    locations.osascriptPath = root / "osascript";
    locations.temporaryDirectory = root / "tmp";
    writeExecutable(locations.osascriptPath, kOsascriptStub);
    MacOSSystemBridgeBackend backend(locations);
    const std::filesystem::path log = root / "osascript.log";

    {
        ScopedEnvironment environment(Env{{"STUB_LOG", log.string()}, {"STUB_MODE", "run"}});
        EXPECT_EQ(backend.executePrivilegedScript("echo ' configured '"), "configured");
    }
    std::string recorded = zentotest::readFile(log);
    const std::string prefix = "do shell script \"/bin/bash '" + (root / "tmp").string() + "/zentoquarn-bridge.";
    EXPECT_EQ(recorded.rfind(prefix, 0), 0u) << recorded;
    EXPECT_NE(recorded.find(".sh'\" with administrator privileges\n700\n700\n"), std::string::npos) << recorded;
    EXPECT_TRUE(std::filesystem::is_empty(root / "tmp"));

    for (auto [mode, text] : {std::pair{"cancel", "0:42: execution error: User canceled. (-128)"},
                              {"silent", "Administrator authorization cancelled."}}) {
        ScopedEnvironment environment(Env{{"STUB_LOG", log.string()}, {"STUB_MODE", mode}});
        try {
            backend.executePrivilegedScript("true");
            ADD_FAILURE() << mode;
        } catch (const ZentoProcessError& error) {
            EXPECT_EQ(std::string(error.what()), text);
            EXPECT_EQ(error.code(), 1);
        }
        EXPECT_TRUE(std::filesystem::is_empty(root / "tmp")) << mode;
    }
}

TEST(MacOSRunner, QuotesInThePathAreEscapedForAppleScript) {
    TempDir root;
    std::filesystem::create_directories(root / "a \"b\" \\c");
    MacOSSystemBridgeBackend::Locations locations;
    locations.osascriptPath = root / "osascript";
    locations.temporaryDirectory = root / "a \"b\" \\c";
    writeFile(locations.osascriptPath, "#!/bin/bash\nprintf '%s' \"$2\" > \"$STUB_LOG\"\n");
    std::filesystem::permissions(locations.osascriptPath, std::filesystem::perms::owner_all);
    ScopedEnvironment environment(Env{{"STUB_LOG", (root / "log").string()}});
    MacOSSystemBridgeBackend(locations).executePrivilegedScript("true");
    std::string source = zentotest::readFile(root / "log");
    const std::string folder = (root / "a \\\"b\\\" \\\\c").string();
    EXPECT_EQ(source.rfind("do shell script \"/bin/bash '" + folder + "/zentoquarn-bridge.", 0), 0u) << source;
}
