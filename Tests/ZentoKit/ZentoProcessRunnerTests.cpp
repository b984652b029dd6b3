#include "ZentoKit/Utilities/ZentoBinaryLocator.hpp"
#include "ZentoKit/Utilities/ZentoProcessError.hpp"
#include "ZentoKit/Utilities/ZentoProcessRunner.hpp"

#include "Platform/Bundle.hpp"
#include "Platform/Subprocess.hpp"
#include "Support/TestSupport.hpp"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

using zentokit::ZentoLanguage;
using zentokit::ZentoProcessCancellation;
using zentokit::ZentoProcessError;
using zentokit::ZentoProcessRunner;
using zentotest::ScopedEnvironment;
using zentotest::TempDir;
using zentotest::writeFile;
using Env = std::map<std::string, std::optional<std::string>>;

namespace {

const std::filesystem::path kShell = "/bin/sh";

zentokit::ZentoProcessResult shell(const std::string& script, bool captureFullStdout = false) {
    return ZentoProcessRunner::run(kShell, {"-c", script}, std::nullopt, std::nullopt, captureFullStdout);
}

std::string numbersUpTo(int last) {
    std::string text;
    for (int i = 1; i <= last; ++i) {
        text += std::to_string(i) + "\n";
    }
    return text;
}

std::string tail(const std::string& text) { return text.substr(text.size() - ZentoProcessRunner::tailLimit); }

void makeExecutable(const std::filesystem::path& path) {
    writeFile(path, "#!/bin/sh\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

} // namespace

TEST(ZentoProcessRunner, KeepsExactTailsOfBothStreams) {
    const std::string numbers = numbersUpTo(20000); // 108,894 bytes
    auto result = shell("seq 1 20000; seq 1 20000 >&2");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.stdoutString(), tail(numbers));
    EXPECT_EQ(result.stderrString(), tail(numbers));

    auto full = shell("seq 1 20000; seq 1 20000 >&2", true);
    EXPECT_EQ(full.stdoutString(), numbers);
    EXPECT_EQ(full.stderrString(), tail(numbers));
}

TEST(ZentoProcessRunner, ExitStatusesAndStandardInput) {
    EXPECT_EQ(shell("exit 3").exitCode, 3);
    EXPECT_EQ(shell("kill -TERM $$").exitCode, 128 + SIGTERM);
    auto reading = ZentoProcessRunner::run("/bin/cat", {});
    EXPECT_EQ(reading.exitCode, 0);
    EXPECT_TRUE(reading.stdout.empty());
    // SIGPIPE has its default action in the child: `yes` ends quietly.
    auto piped = shell("yes | head -n 1");
    EXPECT_EQ(piped.stdoutString(), "y\n");
    EXPECT_EQ(piped.stderrString(), "");
}

TEST(ZentoProcessRunner, EnvironmentIsLaidOverTheParentsAndTheWorkingFolderIsUsed) {
    TempDir dir;
    ScopedEnvironment parent(Env{{"ZENTO_PARENT_MARK", "from-parent"}, {"ZENTO_REPLACED", "old"}});
    auto result = ZentoProcessRunner::run(
        kShell, {"-c", "pwd; echo \"$PATH|$ZENTO_PARENT_MARK|$ZENTO_REPLACED|$ZENTO_NEW\""}, dir.path(),
        std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}, {"ZENTO_REPLACED", "new"}, {"ZENTO_NEW", "x y"}});
    EXPECT_EQ(result.stdoutString(),
              std::filesystem::canonical(dir.path()).string() + "\n/usr/bin:/bin|from-parent|new|x y\n");

    auto inherited = shell("echo \"$ZENTO_PARENT_MARK\"");
    EXPECT_EQ(inherited.stdoutString(), "from-parent\n");
}

TEST(ZentoProcessRunner, NoDescriptorOfOursReachesTheChild) {
    int leaky = ::open("/dev/null", O_RDONLY); // deliberately without O_CLOEXEC
    ASSERT_GE(leaky, 3);
    auto result = shell("if [ -e /proc/$$/fd/" + std::to_string(leaky) + " ]; then echo open; else echo closed; fi");
    ::close(leaky);
    EXPECT_EQ(result.stdoutString(), "closed\n");
}

TEST(ZentoProcessRunner, ReturnsWhenTheChildExitsEvenIfAGrandchildHoldsThePipes) {
    auto started = std::chrono::steady_clock::now();
    auto result = shell("sleep 60 & echo $!; echo done");
    auto elapsed = std::chrono::steady_clock::now() - started;
    auto lines = result.stdoutString();
    pid_t grandchild = std::stoi(lines.substr(0, lines.find('\n')));
    ::kill(grandchild, SIGKILL);
    EXPECT_NE(lines.find("done\n"), std::string::npos);
    EXPECT_LT(elapsed, std::chrono::seconds(30));
}

TEST(ZentoProcessRunner, OutputCallbackSkipsChunksThatAreNotUTF8) {
    std::string seen;
    auto result = ZentoProcessRunner::run(kShell, {"-c", "printf 'fo\\377'"}, std::nullopt, std::nullopt, true,
                                          nullptr, [&](std::string_view text) { seen += text; });
    EXPECT_EQ(result.stdoutString(), "fo\xEF\xBF\xBD");
    EXPECT_EQ(seen, "");

    ZentoProcessRunner::run(kShell, {"-c", "echo out; echo err >&2"}, std::nullopt, std::nullopt, true, nullptr,
                            [&](std::string_view text) { seen += text; });
    EXPECT_NE(seen.find("out\n"), std::string::npos);
    EXPECT_NE(seen.find("err\n"), std::string::npos);
}

TEST(ZentoProcessRunner, MissingOrNonExecutableProgramFailsToLaunch) {
    TempDir dir;
    try {
        ZentoProcessRunner::run(dir / "missing", {});
        FAIL() << "expected a launch error";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
    writeFile(dir / "plain", "#!/bin/sh\n");
    try {
        ZentoProcessRunner::run(dir / "plain", {});
        FAIL() << "expected a launch error";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::permission_denied);
    }
}

TEST(ZentoProcessRunner, CancellingBeforeTheStartLaunchesNothing) {
    TempDir dir;
    ZentoProcessCancellation token;
    token.cancel();
    try {
        ZentoProcessRunner::run(kShell, {"-c", "touch '" + (dir / "ran").string() + "'"}, std::nullopt, std::nullopt,
                                false, &token);
        FAIL() << "expected cancelled";
    } catch (const ZentoProcessError& error) {
        EXPECT_EQ(error.kind(), ZentoProcessError::Kind::cancelled);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
}

TEST(ZentoProcessRunner, CancellingWhileTheChildRunsTerminatesIt) {
    ZentoProcessCancellation token;
    auto started = std::chrono::steady_clock::now();
    try {
        ZentoProcessRunner::run(kShell, {"-c", "echo started; exec sleep 60"}, std::nullopt, std::nullopt, false,
                                &token, [&](std::string_view) { token.cancel(); });
        FAIL() << "expected cancelled";
    } catch (const ZentoProcessError& error) {
        EXPECT_EQ(error.kind(), ZentoProcessError::Kind::cancelled);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

TEST(ZentoProcessRunner, AChildAttachedToACancelledTokenIsTerminatedAtOnce) {
    // The window between the runner's first check and the launch.
    ZentoProcessCancellation token;
    auto process = platform::Subprocess::launch({"/bin/sleep", {"60"}, std::nullopt, std::nullopt, std::nullopt});
    token.cancel();
    token.attach(process);
    EXPECT_EQ(process->waitReadingOutput({}), 128 + SIGTERM);
    process->terminate(); // reaped: nothing is signalled any more
}

TEST(ZentoProcessResult, StringsReplaceInvalidSequences) {
    zentokit::ZentoProcessResult result;
    result.stdout = {0x66, 0x6F, 0xFF};
    result.stderr = platform::bytesFromString("  boom\n");
    EXPECT_EQ(result.stdoutString(), "fo\xEF\xBF\xBD");
    EXPECT_EQ(result.stderrString(), "  boom\n");
}

TEST(ZentoProcessError, MessagesInBothLanguages) {
    struct Case {
        ZentoProcessError error;
        std::string english;
        std::string turkish;
    };
    const Case cases[] = {
        {ZentoProcessError::binaryNotFound("brew"), "Required executable 'brew' was not found.",
         "Gerekli 'brew' aracı bulunamadı."},
        {ZentoProcessError::nonZeroExit(2, " \n\t\n"), "Process exited with code 2.", "Process exited with code 2."},
        {ZentoProcessError::nonZeroExit(1, "  boom\n"), "boom", "boom"},
        {ZentoProcessError::cancelled(), "Operation cancelled.", "İşlem iptal edildi."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.description(ZentoLanguage::en), c.english);
        EXPECT_EQ(c.error.description(ZentoLanguage::tr), c.turkish);
    }
}

TEST(ZentoProcessError, WhatUsesTheCurrentLanguage) {
    TempDir dir;
    ScopedEnvironment turkish(Env{{"XDG_CONFIG_HOME", dir.path().string()},
                                  {"XDG_DATA_HOME", dir.path().string()},
                                  {"LANGUAGE", "tr_TR"}});
    EXPECT_STREQ(ZentoProcessError::cancelled().what(), "İşlem iptal edildi.");
    ZentoLanguage::setCurrent(ZentoLanguage::en);
    EXPECT_STREQ(ZentoProcessError::binaryNotFound("php").what(), "Required executable 'php' was not found.");
}

TEST(ZentoBinaryLocator, CandidatesInSearchOrder) {
    ScopedEnvironment path(Env{{"PATH", "::/custom/bin:"}});
    platform::Bundle bundle(nlohmann::json::object(), "/opt/app/bin/zentoquarn");
    auto candidates = zentokit::ZentoBinaryLocator::candidates("php", bundle, {"/extra/one", "/extra/two"});
    std::vector<std::filesystem::path> expected{"/opt/app/bin/php",   bundle.resourcesDirectory() / "php",
                                                "/extra/one/php",      "/extra/two/php",
                                                "/opt/homebrew/bin/php", "/usr/local/bin/php",
                                                "/usr/bin/php",        "/bin/php",
                                                "/custom/bin/php"};
    EXPECT_EQ(candidates, expected);

    ScopedEnvironment noPath(Env{{"PATH", std::nullopt}});
    EXPECT_EQ(zentokit::ZentoBinaryLocator::candidates("php", platform::Bundle(nlohmann::json::object(), "")).size(),
              4u);
}

TEST(ZentoBinaryLocator, FindsTheFirstExecutableFile) {
    TempDir dir;
    std::filesystem::create_directories(dir / "first/tool"); // a folder is not a program
    writeFile(dir / "second/tool", "not executable");
    makeExecutable(dir / "third/tool");
    makeExecutable(dir / "onpath/tool");
    makeExecutable(dir / "onpath/only-on-path");
    ScopedEnvironment path(Env{{"PATH", (dir / "onpath").string()}});
    platform::Bundle bundle(nlohmann::json::object(), dir / "app/bin/zentoquarn");
    const std::vector<std::string> extra{(dir / "first").string(), (dir / "second").string(),
                                         (dir / "third").string()};

    EXPECT_EQ(zentokit::ZentoBinaryLocator::locate("tool", bundle, extra), dir / "third/tool");
    EXPECT_EQ(zentokit::ZentoBinaryLocator::locate("only-on-path", bundle, extra), dir / "onpath/only-on-path");
    EXPECT_EQ(zentokit::ZentoBinaryLocator::locate("zentoquarn-no-such-tool", bundle, extra), std::nullopt);
    makeExecutable(dir / "app/bin/tool");
    EXPECT_EQ(zentokit::ZentoBinaryLocator::locate("tool", bundle, extra), dir / "app/bin/tool");
}

TEST(ZentoProcessRunnerInput, StandardInputIsFedWholeAndClosed) {
    std::string input;
    for (int i = 0; i < 200000; ++i) {
        input += std::to_string(i) + "\n";
    }
    auto echoed = ZentoProcessRunner::run("/bin/cat", {}, std::nullopt, std::nullopt, true, nullptr, {}, input);
    EXPECT_EQ(echoed.stdoutString(), input);
    // A child that never reads its input still ends, and so does the run.
    auto ignoring = ZentoProcessRunner::run(kShell, {"-c", "exit 5"}, std::nullopt, std::nullopt, false, nullptr, {},
                                            input);
    EXPECT_EQ(ignoring.exitCode, 5);
}
