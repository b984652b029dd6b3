/*
 * Checks how the editor rewrites chosen keys in a project's .env file while leaving the other
 * content alone. A table of before and after texts covers the parsing and line-ending rules, and
 * each row also states which keys the report must list as updated or appended. The separate tests
 * cover files that cannot be edited, values that are refused, file mode, owner and symbolic links,
 * and the mail settings built on top of the same edit. Each test works on real files in its own
 * temporary directory, so results are read back from disk.
 */
#include "ZentoQuarnCore/Services/DotEnvSurgicalEditor.hpp"

#include "Support/TestSupport.hpp"
#include "ZentoQuarnCore/Services/FileText.hpp"

#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using zentoquarn::DotEnvEditorError;
using zentoquarn::DotEnvSurgicalEditor;
using zentotest::readFile;
using zentotest::TempDir;
using zentotest::writeFile;

namespace {

// One row of the table: the file text before, the updates in the order given, and the exact bytes
// and report expected after. The two key lists are compared with their order.
struct EditCase {
    std::string label;
    std::string before;
    std::vector<DotEnvSurgicalEditor::Update> updates;
    std::string after;
    std::vector<std::string> updatedKeys;
    std::vector<std::string> appendedKeys;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EditCase; failures then show the label instead of a dump of the struct.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.label; }

} // namespace

class DotEnvEdit : public testing::TestWithParam<EditCase> {};

// Runs once per row. The total is checked as the sum of both lists, so a key that is in both
// counts twice.
TEST_P(DotEnvEdit, ChangesOnlyTheAllowedKeys) {
    TempDir project;
    writeFile(project / ".env", GetParam().before);
    auto report = DotEnvSurgicalEditor::updateKeys(project.path(), GetParam().updates);
    EXPECT_EQ(readFile(project / ".env"), GetParam().after);
    EXPECT_EQ(report.envFileURL, project / ".env");
    EXPECT_EQ(report.updatedKeys, GetParam().updatedKeys);
    EXPECT_EQ(report.appendedKeys, GetParam().appendedKeys);
    EXPECT_EQ(report.totalChanged(), GetParam().updatedKeys.size() + GetParam().appendedKeys.size());
}

// Updates apply in order. With APP_URL set to "one" and then "two" in a file without it, the first
// appends a line and the second replaces that line, so the key is in both lists and the total is
// 2. The last row has no updates, yet its text still changes: one CRLF among its line ends turns
// them all into CRLF. Test names use the row's index because labels contain blanks, which
// GoogleTest does not allow in names; a row inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DotEnvEdit,
    testing::Values(
        EditCase{"CRLF file keeps CRLF on every line, appended ones too",
                 "APP_NAME=Shop\r\nAPP_URL=http://old\r\n",
                 {{"APP_URL", "http://shop.test"}, {"MAIL_PORT", "2525"}},
                 "APP_NAME=Shop\r\nAPP_URL=http://shop.test\r\nMAIL_PORT=2525\r\n",
                 {"APP_URL"},
                 {"MAIL_PORT"}},
        EditCase{"no final line feed stays without one",
                 "APP_NAME=Shop", {{"APP_URL", "http://a.test"}}, "APP_NAME=Shop\nAPP_URL=http://a.test", {}, {"APP_URL"}},
        EditCase{"export prefix is kept",
                 "export APP_URL=old\n", {{"APP_URL", "http://a.test"}}, "export APP_URL=http://a.test\n",
                 {"APP_URL"}, {}},
        EditCase{"indented, spaced, quoted and commented definition is replaced whole",
                 "  APP_URL = \"http://old\" # the site\nX=1\n", {{"APP_URL", "http://a.test"}},
                 "APP_URL=http://a.test\nX=1\n", {"APP_URL"}, {}},
        EditCase{"commented and lower-case lines are not definitions",
                 "#APP_URL=old\napp_url=old\n", {{"APP_URL", "http://a.test"}},
                 "#APP_URL=old\napp_url=old\nAPP_URL=http://a.test\n", {}, {"APP_URL"}},
        EditCase{"every definition of the key is replaced, so no later line overrides the new value",
                 "APP_URL=one\nX=1\nexport APP_URL=two\n", {{"APP_URL", "http://a.test"}},
                 "APP_URL=http://a.test\nX=1\nexport APP_URL=http://a.test\n", {"APP_URL"}, {}},
        EditCase{"keys outside the allow-list are dropped",
                 "APP_NAME=Shop\n", {{"APP_NAME", "Other"}, {"DB_PASSWORD", "x"}}, "APP_NAME=Shop\n", {}, {}},
        EditCase{"an empty file gets the new lines and no blank line before them",
                 "", {{"MAIL_HOST", "127.0.0.1"}, {"MAIL_PORT", "2525"}}, "MAIL_HOST=127.0.0.1\nMAIL_PORT=2525\n", {},
                 {"MAIL_HOST", "MAIL_PORT"}},
        EditCase{"an empty file stays empty when nothing is written", "", {{"DB_HOST", "x"}}, "", {}, {}},
        EditCase{"a byte-order mark is kept and the first key behind it is found",
                 "\xEF\xBB\xBF" "APP_URL=old\nA=1\n", {{"APP_URL", "http://a.test"}},
                 "\xEF\xBB\xBF" "APP_URL=http://a.test\nA=1\n", {"APP_URL"}, {}},
        EditCase{"a file of bare CR line ends keeps them",
                 "A=1\rAPP_URL=old\r", {{"APP_URL", "http://a.test"}, {"MAIL_PORT", "2525"}},
                 "A=1\rAPP_URL=http://a.test\rMAIL_PORT=2525\r", {"APP_URL"}, {"MAIL_PORT"}},
        EditCase{"a key line inside a single-quoted multi-line value is part of that value",
                 "NOTE='first\nAPP_URL=inside\\'\nAPP_URL=http://old\n", {{"APP_URL", "http://a.test"}},
                 "NOTE='first\nAPP_URL=inside\\'\nAPP_URL=http://a.test\n", {"APP_URL"}, {}},
        EditCase{"a second update of a missing key replaces the line the first appended",
                 "A=1\n", {{"APP_URL", "one"}, {"APP_URL", "two"}}, "A=1\nAPP_URL=two\n", {"APP_URL"}, {"APP_URL"}},
        EditCase{"a key line inside another key's multi-line quoted value is part of that value",
                 "APP_KEY=\"line one\nAPP_URL=inside\n\\\"still inside\\\"\"\nAPP_URL=http://old\n",
                 {{"APP_URL", "http://a.test"}},
                 "APP_KEY=\"line one\nAPP_URL=inside\n\\\"still inside\\\"\"\nAPP_URL=http://a.test\n",
                 {"APP_URL"}, {}},
        EditCase{"a multi-line quoted value being replaced goes whole",
                 "A=1\r\nAPP_URL=\"http://old\r\nsecond line\"\r\nB=2\r\n", {{"APP_URL", "http://a.test"}},
                 "A=1\r\nAPP_URL=http://a.test\r\nB=2\r\n", {"APP_URL"}, {}},
        EditCase{"a quote that is never closed holds the rest of the file",
                 "NOTE=\"open\nAPP_URL=inside\n", {{"APP_URL", "http://a.test"}},
                 "NOTE=\"open\nAPP_URL=inside\nAPP_URL=http://a.test\n", {}, {"APP_URL"}},
        EditCase{"a key appended after a quote that is never closed survives a later replacement there",
                 "MAIL_PORT=\"5", {{"APP_URL", "http://a.test"}, {"MAIL_PORT", "2525"}},
                 "MAIL_PORT=2525\nAPP_URL=http://a.test", {"MAIL_PORT"}, {"APP_URL"}},
        EditCase{"mixed line endings come out as CRLF", "A=1\r\nB=2\nC=3\n", {}, "A=1\r\nB=2\r\nC=3\r\n", {}, {}}),
    [](const testing::TestParamInfo<EditCase>& editCase) { return "case" + std::to_string(editCase.index); });

TEST(DotEnvEditor, MissingOrUnreadableFileIsReportedWithItsPath) {
    TempDir project;
    EXPECT_FALSE(DotEnvSurgicalEditor::hasEnvFile(project.path()));
    const std::string expected = ".env file not found at " + (project / ".env").string();
    try {
        DotEnvSurgicalEditor::syncAppURL(project.path(), "http://a.test");
        FAIL() << "expected an error";
    } catch (const DotEnvEditorError& error) {
        EXPECT_EQ(error.kind(), DotEnvEditorError::Kind::envFileMissing);
        EXPECT_EQ(std::string(error.what()), expected);
    }

    // These bytes are not valid UTF-8. The file exists, so hasEnvFile is true, but the edit must
    // throw and leave the bytes as they were.
    writeFile(project / ".env", "A=\xff\xfe\n");
    EXPECT_TRUE(DotEnvSurgicalEditor::hasEnvFile(project.path()));
    EXPECT_THROW(DotEnvSurgicalEditor::syncAppURL(project.path(), "http://a.test"), DotEnvEditorError);
    EXPECT_EQ(readFile(project / ".env"), "A=\xff\xfe\n");
}

TEST(DotEnvEditor, AnEnvThatIsNoRegularFileOrFarTooLargeIsReportedAtOnce) {
    TempDir project;
    const auto envFile = project / ".env";
    const std::string expected = ".env file not found at " + envFile.string();
    // Returns the error's message, or "no error" if the edit went through, so that each kind of
    // bad file can be compared with the same expected text.
    auto reported = [&] {
        // The edit runs on its own thread so that one that blocks fails the
        // test instead of hanging it: a writer then releases the FIFO.
        auto edit = std::async(std::launch::async, [&]() -> std::string {
            try {
                DotEnvSurgicalEditor::syncAppURL(project.path(), "http://a.test");
                return "no error";
            } catch (const DotEnvEditorError& error) {
                return error.what();
            }
        });
        if (edit.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            // Opening a FIFO for reading waits for a writer, so a brief writer lets a blocked edit
            // go on to end of file. O_NONBLOCK makes this open fail at once when there is no
            // reader, instead of blocking the test as well.
            const int writer = ::open(envFile.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
            ADD_FAILURE() << "the edit blocked on " << envFile;
        }
        // Also waits for the edit to finish, which is why the writer above has to come first.
        return edit.get();
    };

    ASSERT_EQ(::mkfifo(envFile.c_str(), 0600), 0);
    EXPECT_EQ(reported(), expected);
    // The FIFO must still be there: an edit that put a regular file in its place would fail here.
    EXPECT_EQ(std::filesystem::status(envFile).type(), std::filesystem::file_type::fifo);

    // Text to the edit (NUL bytes are valid UTF-8), but no `.env` is this large.
    std::filesystem::remove(envFile);
    writeFile(envFile, "APP_URL=old\n");
    // Growing the file fills it with zero bytes up to one byte past the limit, so its size is the
    // only reason left to refuse it.
    std::filesystem::resize_file(envFile, zentoquarn::maxEnvFileBytes + 1);
    EXPECT_EQ(reported(), expected);
    EXPECT_EQ(std::filesystem::file_size(envFile), zentoquarn::maxEnvFileBytes + 1);
}

TEST(DotEnvEditor, RefusesValuesWithLineBreaksAndWritesNothing) {
    TempDir project;
    writeFile(project / ".env", "APP_URL=old\n");
    // The first value would add a line of its own to the file; the second ends in a bare CR, which
    // the editor also treats as a line end.
    for (std::string value : {"http://a.test\nINJECTED=1", "http://a.test\r"}) {
        try {
            // The valid MAIL_HOST comes first on purpose: the unchanged file below shows that a
            // bad value later in the list stops the earlier update from being written too.
            DotEnvSurgicalEditor::updateKeys(project.path(), {{"MAIL_HOST", "ok"}, {"APP_URL", value}});
            FAIL() << "expected an error";
        } catch (const DotEnvEditorError& error) {
            EXPECT_EQ(error.kind(), DotEnvEditorError::Kind::valueHasLineBreak);
            EXPECT_EQ(error.detail(), "APP_URL");
        }
    }
    EXPECT_EQ(readFile(project / ".env"), "APP_URL=old\n");
    // A dropped key's value is never written, so it cannot break the file.
    EXPECT_NO_THROW(DotEnvSurgicalEditor::updateKeys(project.path(), {{"DB_HOST", "a\nb"}}));
}

TEST(DotEnvEditor, KeepsModeAndOwnerAndWritesThroughASymbolicLink) {
    TempDir project;
    TempDir shared;
    writeFile(shared / "app.env", "APP_URL=old\n");
    ::chmod((shared / "app.env").c_str(), 0640);
    // Only root can give a file to another user, so the ownership checks are left out for other
    // users; the mode and the link are checked either way.
    const bool canGiveAway = ::geteuid() == 0;
    if (canGiveAway) {
        ASSERT_EQ(::chown((shared / "app.env").c_str(), 4321, 4321), 0);
    }
    std::filesystem::create_symlink(shared / "app.env", project / ".env");

    DotEnvSurgicalEditor::syncAppURL(project.path(), "http://a.test");

    // Renaming a new file over .env would replace the link and leave the shared file with its old
    // text, so both the link and its target are checked.
    EXPECT_TRUE(std::filesystem::is_symlink(project / ".env"));
    EXPECT_EQ(readFile(shared / "app.env"), "APP_URL=http://a.test\n");
    struct stat info {};
    ASSERT_EQ(::stat((shared / "app.env").c_str(), &info), 0);
    // The mask drops the file type bits, which st_mode holds next to the permissions.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    if (canGiveAway) {
        EXPECT_EQ(info.st_uid, 4321u);
        EXPECT_EQ(info.st_gid, 4321u);
    }
}

TEST(DotEnvEditor, MailCatcherSettingsUseThePortAndTheSanitizedTLD) {
    TempDir project;
    writeFile(project / ".env", "APP_NAME=Shop\nMAIL_MAILER=log\n");
    // The TLD " Dev." comes out as "dev" in the sender address: trimmed, without its dot and in
    // lower case. MAIL_MAILER already exists and is replaced in place, and the other six keys are
    // appended in a fixed order.
    auto report = DotEnvSurgicalEditor::configureMailCatcher(project.path(), 2525, " Dev.");
    EXPECT_EQ(readFile(project / ".env"), "APP_NAME=Shop\nMAIL_MAILER=smtp\nMAIL_HOST=127.0.0.1\nMAIL_PORT=2525\n"
                                          "MAIL_USERNAME=zentoquarn\nMAIL_PASSWORD=null\nMAIL_ENCRYPTION=null\n"
                                          "MAIL_FROM_ADDRESS=\"hello@dev\"\n");
    EXPECT_EQ(report.updatedKeys, std::vector<std::string>{"MAIL_MAILER"});
    EXPECT_EQ(report.appendedKeys.size(), 6u);

    // This second call edits the lines the first one wrote. A TLD with an underscore is not
    // accepted, so the address falls back to "test".
    DotEnvSurgicalEditor::configureMailCatcher(project.path(), 1025, "not_valid");
    EXPECT_NE(readFile(project / ".env").find("MAIL_PORT=1025\n"), std::string::npos);
    EXPECT_NE(readFile(project / ".env").find("MAIL_FROM_ADDRESS=\"hello@test\"\n"), std::string::npos);
}
