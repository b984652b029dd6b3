/*
 * Checks how a program path is turned into a quoted Exec value and read back, and which
 * application ids are accepted as a desktop file name. The cases work on strings and paths alone
 * and launch nothing.
 */
#include "Platform/AutostartEntry.hpp"

#include <gtest/gtest.h>

using platform::AutostartEntry;

TEST(AutostartEntry, ExecQuotesThePathSoThatNothingInItBecomesAnArgumentOrFieldCode) {
    struct Case {
        const char* path;
        const char* exec;
    };
    // Quoting puts a backslash before a quote, dollar, backtick or backslash, and string escaping
    // then doubles each backslash. A quote thus gets two backslashes in front, and one backslash
    // becomes four. A percent sign is doubled so it cannot start a field code.
    const Case cases[] = {
        {"/usr/bin/zentoquarn-desktop", R"("/usr/bin/zentoquarn-desktop")"},
        {"/opt/Zento Quarn/bin/app", R"("/opt/Zento Quarn/bin/app")"},
        {"/opt/100%/app %f", R"("/opt/100%%/app %%f")"},
        {"/opt/a\"b/app", R"("/opt/a\\"b/app")"},
        {"/opt/$HOME/`id`/app", R"("/opt/\\$HOME/\\`id\\`/app")"},
        {"/opt/back\\slash/app", R"("/opt/back\\\\slash/app")"},
        {"/opt/semi;colon|pipe&'quote'/app", R"("/opt/semi;colon|pipe&'quote'/app")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AutostartEntry::execValue(c.path), c.exec) << c.path;
        EXPECT_EQ(AutostartEntry::programPathOfExecValue(c.exec), std::filesystem::path(c.path)) << c.exec;
    }
    EXPECT_THROW(AutostartEntry::execValue("/opt/new\nline/app"), std::invalid_argument);
    EXPECT_THROW(AutostartEntry::execValue("/opt/tab\t/app"), std::invalid_argument);
}

TEST(AutostartEntry, ReadsTheProgramOfExecValuesWrittenByOthers) {
    EXPECT_EQ(AutostartEntry::programPathOfExecValue("/usr/bin/app --hidden %U"),
              std::filesystem::path("/usr/bin/app"));
    EXPECT_EQ(AutostartEntry::programPathOfExecValue(R"("/opt/my app/run" --x)"),
              std::filesystem::path("/opt/my app/run"));
    // The \s escape is decoded to a space before the value is split, so the unquoted program ends
    // at /opt/my.
    EXPECT_EQ(AutostartEntry::programPathOfExecValue(R"(/opt/my\sapp)"), std::filesystem::path("/opt/my"));
    // Empty value, unclosed quote, text directly after the closing quote, and empty quotes.
    for (const char* bad : {"", "\"/usr/bin/app", "\"/usr/bin/app\"x", "\"\""}) {
        EXPECT_EQ(AutostartEntry::programPathOfExecValue(bad), std::nullopt) << bad;
    }
}

TEST(AutostartEntry, TheApplicationIdMustBeAPlainFileName) {
    EXPECT_EQ(AutostartEntry::filePath("com.kelvane.zentoquarn").filename(), "com.kelvane.zentoquarn.desktop");
    // Separators could lead out of the target folder.
    for (const char* bad : {"", "../evil", "a/b", ".hidden", "a b"}) {
        EXPECT_THROW(AutostartEntry::filePath(bad), std::invalid_argument) << bad;
    }
}
