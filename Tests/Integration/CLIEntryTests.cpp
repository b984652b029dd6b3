/*
 * Checks how the program treats its first word: help and version words in any case, unknown words,
 * and the known commands. The exit status carries the distinction: 0 for help and version, 2 for
 * an unknown word, and 1 for a command that this build lacks. Help and unknown words must also
 * leave the home folder empty.
 */
#include "Platform/BuildInfo.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using zentotest::readFile;
using zentotest::runCLI;
using zentotest::TempDir;

namespace {

bool isEmptyFolder(const std::filesystem::path& path) {
    // A default-constructed iterator is the end iterator, so equality means there is no first
    // entry. A path that does not exist throws.
    return std::filesystem::directory_iterator(path) == std::filesystem::directory_iterator();
}

std::string expectedVersionLine() {
    std::string line = "zentoquarn " + std::string(platform::BuildInfo::version());
    // The build part is optional: version "1.2" with build "7" gives "zentoquarn 1.2 (build 7)",
    // and without a build just "zentoquarn 1.2".
    if (!platform::BuildInfo::build().empty()) {
        line += " (build " + std::string(platform::BuildInfo::build()) + ")";
    }
    return line + "\n";
}

} // namespace

TEST(CLIEntry, HelpWordsPrintTheUsageTextByteForByte) {
    TempDir home;
    const std::string golden = readFile(std::string(ZENTO_TESTS_DIR) + "/Integration/Fixtures/usage.txt");
    // An empty golden text would let a program that prints nothing pass every comparison below.
    ASSERT_FALSE(golden.empty());
    // The empty vector is a call with no arguments at all. Its type is spelled out so that the
    // braced lists after it can convert to the same type.
    for (std::vector<std::string> args :
         {std::vector<std::string>{}, {"help"}, {"-h"}, {"--help"}, {"HELP"}, {"Help", "extra"}}) {
        auto result = runCLI(home.path(), args);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, golden);
        EXPECT_EQ(result.err, "");
    }
    EXPECT_TRUE(isEmptyFolder(home.path()));
}

TEST(CLIEntry, VersionWordsAreCaseFolded) {
    TempDir home;
    for (const char* word : {"--version", "-v", "version", "--VERSION", "Version", "-V"}) {
        auto result = runCLI(home.path(), {word});
        EXPECT_EQ(result.exitCode, 0) << word;
        EXPECT_EQ(result.out, expectedVersionLine()) << word;
    }
}

TEST(CLIEntry, UnknownWordIsEchoedLowercasedOnStandardErrorWithStatusTwo) {
    TempDir home;
    // "ÄRGER" needs lowercasing beyond ASCII, and "--json" shows that an option in first place is
    // taken as a command word.
    for (auto [word, echoed] : {std::pair{"Foo", "foo"}, {"ÄRGER", "ärger"}, {"--json", "--json"}}) {
        auto result = runCLI(home.path(), {word, "Demo"});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, std::string("Unknown command '") + echoed + "'. Run `zentoquarn --help` for usage.\n");
    }
    EXPECT_TRUE(isEmptyFolder(home.path()));
}

TEST(CLIEntry, CommandsNotInThisBuildSaySoAndFail) {
    TempDir home;
    // Every word of the command table is recognised; those whose subsystem is
    // missing fail with status 1 instead of being reported as unknown.
    // (status, selftest and test probe the configured ports; they have tests of their own.)
    for (const char* word : {"sites", "list", "ls", "link", "unlink", "park", "unpark", "secure", "https", "unsecure",
                             "tld", "wildcard", "open", "import", "env"}) {
        auto result = runCLI(home.path(), {word});
        if (result.exitCode == 1 && result.err.find("is not available in this build") != std::string::npos) {
            EXPECT_EQ(result.err, std::string("zentoquarn: '") + word + "' is not available in this build.\n");
        } else {
            // The words run without arguments and share one home, so their results vary; only
            // status 2, the mark of an unknown word, is ruled out.
            EXPECT_NE(result.exitCode, 2) << word << ": " << result.err;
        }
    }
}
