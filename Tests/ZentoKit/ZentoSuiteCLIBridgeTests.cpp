/*
 * Runs the command-line bridge against real shell scripts, from finding a tool through running it
 * to choosing the one-line summary of its output. Each test but the first builds its own
 * SuiteHome, and the scripts written there stand for installed tools, so exit codes, trimming and
 * killing are checked on actual processes. Asynchronous runs are awaited through awaitOnMain and
 * compared as whole results, so a change in one field fails the test. Lookup tests add files step
 * by step, and each step relies on the files left by the steps before it.
 */
#include "ZentoKit/System/ZentoSuiteCLIBridge.hpp"

#include "Platform/ProcessTree.hpp"
#include "ZentoKit/SuiteTestSupport.hpp"

#include <gtest/gtest.h>

using namespace zentokit;
using namespace std::chrono_literals;
using App = ZentoSuiteApp;
using zentotest::SuiteHome;
using zentotest::writeScript;

// A JSON object on standard output is asked first for a usable string, and a JSON array gives its
// item count. Otherwise the first line that is not blank is taken and trimmed: from standard error
// when the exit code is not 0, with standard output as the fallback, and from standard output
// alone on success. With no text at all, a sentence is built from the tool name and exit code.
TEST(ZentoSuiteCLIBridge, SummaryComesFromTheToolsOutput) {
    struct Case {
        const char* label;
        std::string out;
        std::string err;
        std::int32_t exit;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"empty summary gives way to the message", R"({"summary":"","message":"Thawed 4 apps"})", "", 0, "Thawed 4 apps"},
        {"a summary is not trimmed", R"({"summary":"  padded  "})", "", 0, "  padded  "},
        {"a key that is no string is skipped", R"({"summary":5,"error":"denied"})", "", 1, "denied"},
        {"array counts items whatever the status", R"([1,{"a":2},"x"])", "boom", 1, "zentomerlo-cli: 3 item(s)"},
        {"object without the keys reads as text", R"({"ok":true})", "", 0, R"({"ok":true})"},
        {"failing tool: first indented error line", "partial", "\n\n   disk is full\nmore", 2, "disk is full"},
        {"failing tool without stderr: stdout", "first line\nsecond", "", 1, "first line"},
        {"succeeding tool ignores stderr", "done", "warning", 0, "done"},
        {"blank and tab lines are skipped", " \t\r\n\t\v\f real one ", "", 0, "real one"},
        {"Unicode line breaks split too", " \xE2\x80\xA8 \xC2\x85 after breaks\xE2\x80\xA9next", "", 0, "after breaks"},
        {"nothing printed, success", "", "", 0, "zentomerlo-cli completed."},
        {"nothing printed, failure", "", "  ", 1, "zentomerlo-cli exited with code 1."},
    };
    // In the row with exit code 2, "partial" on standard output loses to standard error, where two
    // empty lines are passed over and "   disk is full" loses its indent. In the last row the two
    // blanks on standard error count as nothing, which leaves the sentence naming code 1.
    for (const auto& row : cases) {
        EXPECT_EQ(ZentoSuiteCLIBridge::extractSummary(row.out, row.err, "zentomerlo-cli", row.exit), row.expected)
            << row.label;
    }
}

TEST(ZentoSuiteCLIBridge, RunsAToolAndKeepsItsTrimmedOutput) {
    SuiteHome home;
    // The script tests "$1 $2", so it sees whether "two words" arrived as one argument. Split in
    // two, the pair would read "search two" and the script would exit with 9 in place of the
    // expected 3.
    writeScript(home / "tools/zentotromel-cli",
                "printf '  {\"summary\": \"found 2\"}\\n\\n'\necho '  oops  ' >&2\n[ \"$1 $2\" = \"search two words\" ] || exit 9\nexit 3");
    const auto result = zentotest::awaitOnMain(ZentoSuiteCLIBridge::runRawCLI(
        App::zentoTromel, {"search", "two words"}, {(home / "tools").string()}, 10));
    // Exit code 3 makes the run a failure, yet the summary still comes from the JSON on standard
    // output and not from "oops". Both streams are stored without their outer blanks and newlines.
    EXPECT_EQ(result, (ZentoSuiteCommandResult{false, 3, R"({"summary": "found 2"})", "oops",
                                               ZentoSuiteCommandTransport::cli("zentotromel-cli"), "found 2"}));
}

TEST(ZentoSuiteCLIBridge, WithoutAToolARawRunGives127) {
    SuiteHome home;
    const auto result = zentotest::awaitOnMain(ZentoSuiteCLIBridge::runRawCLI(App::zentoUvrak, {"x"}, {}, 5));
    // 127 is the shell's own code for a command that was not found. The unavailable transport sets
    // this case apart from a tool that ran and failed.
    EXPECT_EQ(result, (ZentoSuiteCommandResult{false, 127, "", "ZentoUvrak CLI binary not found.",
                                               ZentoSuiteCommandTransport::unavailable(),
                                               "ZentoUvrak CLI is not installed."}));
    const ZentoSuiteCommandEnvelope envelope{platform::UUID(), std::chrono::system_clock::now(), App::zentoQuarn,
                                             App::zentoMerlo, ZentoSuiteCommandKind::merloThawAll, {}, {}, {}};
    // This kind does map to a tool, so the empty optional can only come from the missing binary.
    // runCLI reports that as no value, where runRawCLI builds a failed result.
    EXPECT_EQ(zentotest::awaitOnMain(ZentoSuiteCLIBridge::runCLI(envelope, {}, 5)), std::nullopt);
}

TEST(ZentoSuiteCLIBridge, AToolThatIgnoresTheLimitIsKilledWithItsGroup) {
    SuiteHome home;
    const auto pidFile = home / "grandchild.pid";
    // Ignores SIGTERM, and leaves a grandchild (ignoring it too) holding standard output.
    writeScript(home / "tools/zentofrelu-cli", "trap '' TERM\nsleep 120 &\necho $! > '" + pidFile.string() +
                                                   "'\necho started\nsleep 120");
    const auto started = std::chrono::steady_clock::now();
    // A limit of 0 still gives the tool the minimum second.
    const auto result = zentotest::awaitOnMain(
        ZentoSuiteCLIBridge::runRawCLI(App::zentoFrelu, {"list"}, {(home / "tools").string()}, 0), 60s);
    const auto took = std::chrono::steady_clock::now() - started;

    // The script printed "started" before the limit struck, but a cancelled run drops what was
    // captured and reports -1.
    EXPECT_EQ(result, (ZentoSuiteCommandResult{false, -1, "", "Operation cancelled.",
                                               ZentoSuiteCommandTransport::cli("zentofrelu-cli"),
                                               "Operation cancelled."}));
    // Because SIGTERM is ignored, the run has to last through both the minimum limit and the grace
    // period before the kill. A shorter time would mean one of the two was skipped.
    EXPECT_GE(took, ZentoSuiteCLIBridge::minimumTimeout + ZentoSuiteCLIBridge::terminationGrace);
    EXPECT_LT(took, 60s); // far below the tool's own two minutes
    const pid_t grandchild = std::stoi(zentotest::readFile(pidFile));
    // Killing just the shell would leave this process sleeping for its two minutes. Its end is
    // polled for, since it need not be gone at the moment the result arrives.
    EXPECT_TRUE(zentotest::driveMainUntil([&] { return !platform::isProcessAlive(grandchild); }, 10s));
}

// The folders rank as extra folders, the installed program's folder, ~/.local/bin, then PATH. The
// test fills them from the lowest rank upwards, so each new file has to displace the answer before
// it.
TEST(ZentoSuiteCLIBridge, ToolLookupGoesFolderByFolderTryingEveryName) {
    SuiteHome home;
    const auto extra = home / "extra";
    const auto program = home / "opt/zentomerlo";
    const auto local = home / ".local/bin";
    const auto onPath = home / "path";
    zentotest::ScopedEnvironment path({{"PATH", onPath.string() + ":/usr/bin:/bin"}});
    home.installEntry(App::zentoMerlo, program / "ZentoMerlo");
    const std::vector<std::string> extras{extra.string()};
    // Every call looks at the disk again. An answer remembered from an earlier call would fail the
    // next expectation.
    const auto found = [&] { return cliExecutableURL(App::zentoMerlo, extras); };

    EXPECT_EQ(cliBinaryNames(App::zentoMerlo), (std::vector<std::string>{"zentomerlo-cli", "zentomerlo"}));
    EXPECT_EQ(found(), std::nullopt);
    EXPECT_FALSE(isCLIAvailable(App::zentoMerlo));

    writeScript(onPath / "zentomerlo", "");
    EXPECT_EQ(found(), onPath / "zentomerlo");
    EXPECT_TRUE(isCLIAvailable(App::zentoMerlo));
    writeScript(local / "zentomerlo", "");
    EXPECT_EQ(found(), local / "zentomerlo");
    writeScript(program / "zentomerlo", "");
    EXPECT_EQ(found(), program / "zentomerlo");
    writeScript(extra / "zentomerlo", "");
    EXPECT_EQ(found(), extra / "zentomerlo");
    // Every name is tried in a folder before the next folder.
    writeScript(local / "zentomerlo-cli", "");
    EXPECT_EQ(found(), extra / "zentomerlo");
    // A file that is not executable is no tool.
    zentotest::writeFile(extra / "zentomerlo-cli", "#!/bin/sh\n");
    EXPECT_EQ(found(), extra / "zentomerlo");
    std::filesystem::permissions(extra / "zentomerlo-cli", std::filesystem::perms::owner_all);
    EXPECT_EQ(found(), extra / "zentomerlo-cli");
}

// The usual order is the "-cli" name and then the plain one. Pavri turns it round, and Sapri puts
// a different name before both, so the order cannot be derived from the application's name alone.
TEST(ZentoSuiteCLIBridge, PavriAndSapriGoByTheirOwnToolNames) {
    SuiteHome home;
    const auto local = home / ".local/bin";
    EXPECT_EQ(cliBinaryNames(App::zentoPavri), (std::vector<std::string>{"zentopavri", "zentopavri-cli"}));
    EXPECT_EQ(cliBinaryNames(App::zentoSapri), (std::vector<std::string>{"zentoqix", "zentosapri-cli", "zentosapri"}));
    EXPECT_EQ(cliBinaryNames(App::zentoQuarn), (std::vector<std::string>{"zentoquarn-cli", "zentoquarn"}));

    writeScript(local / "zentopavri-cli", "");
    EXPECT_EQ(cliExecutableURL(App::zentoPavri), local / "zentopavri-cli");
    writeScript(local / "zentopavri", "");
    EXPECT_EQ(cliExecutableURL(App::zentoPavri), local / "zentopavri");

    // Both lower-ranked names are present before the first check, which shows that "-cli" beats
    // the plain name for Sapri. Adding zentoqix then overrides the pair.
    writeScript(local / "zentosapri", "");
    writeScript(local / "zentosapri-cli", "");
    EXPECT_EQ(cliExecutableURL(App::zentoSapri), local / "zentosapri-cli");
    writeScript(local / "zentoqix", "");
    EXPECT_EQ(cliExecutableURL(App::zentoSapri), local / "zentoqix");
}
