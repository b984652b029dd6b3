#include "ZentoKit/Utilities/ZentoAppLogger.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <csignal>
#include <fcntl.h>
#include <future>
#include <set>
#include <thread>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using zentokit::ZentoAppLogger;
using zentokit::ZentoAppVersion;
using zentokit::ZentoLogEntry;
using zentokit::ZentoLogLevel;
namespace fs = std::filesystem;

namespace {

ZentoAppLogger::VersionProvider fixedVersion() {
    return [] { return ZentoAppVersion{"2.3.4", "56"}; };
}

class ZentoAppLoggerTest : public ::testing::Test {
protected:
    zentotest::TempDir home;
    zentotest::ScopedEnvironment environment{{{"HOME", home.path().string()},
                                              {"XDG_DATA_HOME", (home / "data").string()}}};

    ZentoAppLogger makeLogger(std::uint64_t maxBytes = 1'000'000, int rotated = 5) {
        return ZentoAppLogger("Test App", home / "logs", maxBytes, rotated, fixedVersion());
    }

    static std::vector<std::string> lines(const fs::path& file) {
        std::vector<std::string> result;
        std::string text = zentotest::readFile(file);
        std::size_t start = 0;
        while (start < text.size()) {
            auto end = text.find('\n', start);
            result.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return result;
    }
};

ZentoLogEntry entryWith(ZentoLogLevel level, const std::string& message) {
    return ZentoLogEntry{"00000000-0000-4000-8000-000000000000", "2026-01-02T03:04:05.006Z", level, "cat", message,
                         "1.0", "7"};
}

} // namespace

TEST(ZentoAppLoggerMasking, MasksSecretsAndLeavesLookAlikes) {
    const std::string token40(40, 'a');
    struct Case {
        std::string input;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"Authorization: Bearer " + token40, "Authorization: Bearer [REDACTED]"},
        {"bearer\tabc.def_gh-1", "bearer\t[REDACTED]"},
        {"Bearer abcdefg", "Bearer abcdefg"}, // seven characters stay
        {"key sk-abcdefghij0123 used", "key [REDACTED_KEY] used"},
        {"sk-short", "sk-short"},
        {"Sk-abcdefghij0123", "Sk-abcdefghij0123"}, // the prefix is case-sensitive
        {"google AIzaSyA1234567890abcdef_-X ok", "google [REDACTED_KEY] ok"},
        {"AIza123", "AIza123"},
        {"password=hunter2, next", "password=[REDACTED], next"},
        {"API_KEY : abc123;rest", "API_KEY : [REDACTED];rest"},
        {"api-key=x apikey=y", "api-key=[REDACTED] apikey=[REDACTED]"},
        {"accessToken:abc", "accessToken:[REDACTED]"},
        {"mySecret= s3cr3t end", "mySecret= [REDACTED] end"},
        {"key=abc", "key=abc"},
        {"tokens are fine", "tokens are fine"},
        // Quoted values: the text between the quotes is masked, the quotes stay.
        {R"(password="hunter2" user="bob")", R"(password="[REDACTED]" user="bob")"},
        {"token='abc def'", "token='[REDACTED]'"},
        {R"({"token": "abc", "name": "x"})", R"({"token": "[REDACTED]", "name": "x"})"},
        {R"({"api_key":"a\"b/c"})", R"({"api_key":"[REDACTED]"})"},
        {R"(secret = "")", R"(secret = "")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZentoAppLogger::redactSecrets(c.input), c.expected) << c.input;
    }
}

TEST(ZentoAppLoggerMasking, MasksCredentialsOfHeadersURLsAndOAuth) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // Standard Base64 bearer tokens, "+", "/" and padding included.
        {"Authorization: Bearer ab+cd/ef0123==", "Authorization: Bearer [REDACTED]"},
        {R"({"Authorization":"Bearer eyJh+bGc/iOi=="})", R"({"Authorization":"Bearer [REDACTED]"})"},
        {"Authorization: Basic dXNlcjpwYXNz", "Authorization: Basic [REDACTED]"},
        {"proxy-authorization=basic dXNlcjpwYXNzd29yZA== next", "proxy-authorization=basic [REDACTED] next"},
        {"basic settings", "basic settings"},
        // User information of a URL, with or without a password.
        {"GET https://user:pa55@example.com/x failed", "GET https://[REDACTED]@example.com/x failed"},
        {"git clone https://ghp_abc@github.com/o/r", "git clone https://[REDACTED]@github.com/o/r"},
        {"https://example.com/a@b and mail me@example.com", "https://example.com/a@b and mail me@example.com"},
        // OAuth authorization codes and PKCE verifiers, the state stays.
        {"GET /?code=abc123&state=xyz HTTP/1.1", "GET /?code=[REDACTED]&state=xyz HTTP/1.1"},
        {R"({"code":"c0de","code_verifier":"v3r1f1er"})", R"({"code":"[REDACTED]","code_verifier":"[REDACTED]"})"},
        {"code_verifier=v3r1f1er", "code_verifier=[REDACTED]"},
        {"exit code 1, error_code=7", "exit code 1, error_code=7"},
        // Cookies: the whole header value.
        {"Cookie: sid=abc; theme=dark", "Cookie: [REDACTED]"},
        {"Set-Cookie: sid=abc; Path=/; HttpOnly\nnext line", "Set-Cookie: [REDACTED]\nnext line"},
        {R"({"cookie": "sid=abc", "n": 1})", R"({"cookie": "[REDACTED]", "n": 1})"},
        // Short names of passwords.
        {"passwd=hunter2 pwd=s3cret user=bob", "passwd=[REDACTED] pwd=[REDACTED] user=bob"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZentoAppLogger::redactSecrets(c.input), c.expected) << c.input;
    }
}

TEST_F(ZentoAppLoggerTest, WritesOneExactLinePerEntry) {
    auto logger = makeLogger();
    logger.info("GET /api/v1/x done", "net/http");

    const auto written = lines(logger.currentLogFileURL());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(RE2::FullMatch(written[0],
                               R"(\{"build":"56","category":"net\\/http","id":"[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-)"
                               R"([89AB][0-9A-F]{3}-[0-9A-F]{12}","level":"info","message":"GET \\/api\\/v1\\/x done",)"
                               R"("timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z","version":"2\.3\.4"\})"))
        << written[0];
    const auto entry = ZentoAppLogger::decodeLine(written[0]);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->message, "GET /api/v1/x done");
    EXPECT_EQ(entry->category, "net/http");
}

TEST_F(ZentoAppLoggerTest, DefaultFolderKeepsTheNameAndTheFileUsesTheSlug) {
    ZentoAppLogger logger("My App", std::nullopt, 100, 0, fixedVersion());
    EXPECT_EQ(logger.logDirectoryURL(), home / "data" / "Kelvane" / "My App" / "logs");
    EXPECT_EQ(logger.currentLogFileURL(), logger.logDirectoryURL() / "my-app.log");
    EXPECT_EQ(logger.systemLogIdentifier(), "com.kelvane.my-app");
    EXPECT_EQ(logger.maxFileBytes(), 4096u);
    EXPECT_EQ(logger.maxRotatedFiles(), 1);
    EXPECT_FALSE(fs::exists(logger.logDirectoryURL()));

    ZentoAppLogger roomy("x", home / "logs", 4097, 2, fixedVersion());
    EXPECT_EQ(roomy.maxFileBytes(), 4097u);
    EXPECT_EQ(roomy.maxRotatedFiles(), 2);
}

TEST_F(ZentoAppLoggerTest, SharedLoggerIsOnePerExactName) {
    int calls = 0;
    auto first = ZentoAppLogger::shared("Shared Name Test", fixedVersion());
    auto second = ZentoAppLogger::shared("Shared Name Test", [&] {
        ++calls;
        return ZentoAppVersion{"9", "9"};
    });
    EXPECT_EQ(first, second);
    EXPECT_NE(first, ZentoAppLogger::shared("shared name test"));
    EXPECT_EQ(first->maxFileBytes(), 2'097'152u);
    EXPECT_EQ(first->maxRotatedFiles(), 5);
    first->info("hello", "c");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(first->recentEntries(1, ZentoLogLevel::debug).at(0).version, "2.3.4");
}

TEST_F(ZentoAppLoggerTest, RotatesAtTheThresholdKeepingFiveOlderFiles) {
    auto logger = makeLogger(4096, 5);
    fs::create_directories(logger.logDirectoryURL());
    const auto base = logger.currentLogFileURL().string();
    zentotest::writeFile(base, std::string(4096, 'c') + "\n");
    for (int i = 1; i <= 5; ++i) {
        zentotest::writeFile(base + "." + std::to_string(i), "older " + std::to_string(i));
    }

    logger.warn("fresh", "rot");

    EXPECT_EQ(zentotest::readFile(base + ".1"), std::string(4096, 'c') + "\n");
    for (int i = 2; i <= 5; ++i) {
        EXPECT_EQ(zentotest::readFile(base + "." + std::to_string(i)), "older " + std::to_string(i - 1));
    }
    EXPECT_FALSE(fs::exists(base + ".6"));
    const auto current = lines(base);
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(ZentoAppLogger::decodeLine(current[0])->message, "fresh");

    // Below the threshold nothing moves.
    logger.warn("second", "rot");
    EXPECT_EQ(lines(base).size(), 2u);

    logger.clear();
    for (const auto& entry : fs::directory_iterator(logger.logDirectoryURL())) {
        ADD_FAILURE() << "left behind: " << entry.path();
    }
}

TEST_F(ZentoAppLoggerTest, RecentEntriesReadsNewestFirstFromTheCurrentFileOnly) {
    auto logger = makeLogger();
    fs::create_directories(logger.logDirectoryURL());
    const auto base = logger.currentLogFileURL().string();
    zentotest::writeFile(base + ".1", ZentoAppLogger::encodeLine(entryWith(ZentoLogLevel::error, "old")) + "\n");
    std::string text;
    text += ZentoAppLogger::encodeLine(entryWith(ZentoLogLevel::info, "one")) + "\n";
    text += ZentoAppLogger::encodeLine(entryWith(ZentoLogLevel::error, "two")) + "\n";
    text += "{not json\n\n";
    text += R"({"build":"1","category":"c","id":"x","level":"fatal","message":"m","timestamp":"t","version":"1"})" "\n";
    text += R"({"build":"1","category":"c","id":"x","level":"warn","message":"m","timestamp":"t"})" "\n";
    text += ZentoAppLogger::encodeLine(entryWith(ZentoLogLevel::warn, "three")) + "\n";
    text += ZentoAppLogger::encodeLine(entryWith(ZentoLogLevel::error, "four/x")) + "\n";
    zentotest::writeFile(base, text);

    const auto recent = logger.recentEntries(3, ZentoLogLevel::warn);
    ASSERT_EQ(recent.size(), 3u);
    EXPECT_EQ(recent[0].message, "four/x");
    EXPECT_EQ(recent[1].message, "three");
    EXPECT_EQ(recent[2].message, "two");
    EXPECT_EQ(logger.recentEntries(50, ZentoLogLevel::debug).size(), 4u);

    EXPECT_EQ(logger.exportPlainText(2, ZentoLogLevel::warn),
              "[2026-01-02T03:04:05.006Z] [WARN] [v1.0#7] [cat] three\n"
              "[2026-01-02T03:04:05.006Z] [ERROR] [v1.0#7] [cat] four/x");

    logger.clear();
    EXPECT_TRUE(logger.recentEntries(5, ZentoLogLevel::debug).empty());
    EXPECT_EQ(logger.exportPlainText(5, ZentoLogLevel::debug), "");
}

TEST_F(ZentoAppLoggerTest, FolderThatCannotBeCreatedGivesOneStandardErrorLine) {
    zentotest::writeFile(home / "blocker", "a file");
    ZentoAppLogger logger("Blocked", home / "blocker" / "logs", 4096, 1, fixedVersion());
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(logger.error("lost", "io"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("[ZentoAppLogger:Blocked] write failed: ")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_TRUE(logger.recentEntries(5, ZentoLogLevel::debug).empty());
}

TEST_F(ZentoAppLoggerTest, ConcurrentWritersLeaveOnlyWholeLines) {
    auto logger = makeLogger();
    constexpr int threads = 8;
    constexpr int perThread = 40;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                logger.info("thread " + std::to_string(t) + " line " + std::to_string(i), "race");
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    std::size_t total = 0;
    const auto base = logger.currentLogFileURL().string();
    for (const auto& file : {base}) {
        const std::string text = zentotest::readFile(file);
        ASSERT_TRUE(text.empty() || text.back() == '\n');
        for (const auto& line : lines(file)) {
            EXPECT_TRUE(ZentoAppLogger::decodeLine(line)) << line;
            ++total;
        }
    }
    EXPECT_EQ(total, static_cast<std::size_t>(threads * perThread));
}

TEST_F(ZentoAppLoggerTest, TwoProcessesLoseNoEntryThroughRotation) {
    // Small files and room for every older file: nothing may go missing.
    constexpr int perProcess = 400;
    constexpr int rotated = 500;
    std::vector<pid_t> writers;
    for (int process = 0; process < 2; ++process) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ZentoAppLogger logger = makeLogger(4096, rotated);
            for (int i = 0; i < perProcess; ++i) {
                logger.info("process " + std::to_string(process) + " line " + std::to_string(i), "race");
            }
            ::_exit(0);
        }
        writers.push_back(pid);
    }
    for (pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const ZentoAppLogger logger = makeLogger(4096, rotated);
    std::set<std::string> messages;
    std::size_t total = 0;
    int files = 0;
    for (int number = 0; number <= rotated; ++number) {
        const std::string base = logger.currentLogFileURL().string();
        const fs::path file = number == 0 ? fs::path(base) : fs::path(base + "." + std::to_string(number));
        if (!fs::exists(file)) continue;
        ++files;
        for (const auto& line : lines(file)) {
            auto entry = ZentoAppLogger::decodeLine(line);
            ASSERT_TRUE(entry) << line;
            messages.insert(entry->message);
            ++total;
        }
    }
    EXPECT_GT(files, 10); // the writers did rotate, many times
    EXPECT_EQ(total, 2u * perProcess);
    EXPECT_EQ(messages.size(), 2u * perProcess);
}

TEST_F(ZentoAppLoggerTest, AWriterStoppedWhileHoldingTheFolderLockStopsNoOneElse) {
    auto logger = makeLogger();
    fs::create_directories(logger.logDirectoryURL());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // Another process takes the folder's lock and is stopped while it holds it.
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int folder = ::open(logger.logDirectoryURL().c_str(), O_RDONLY | O_DIRECTORY);
        const bool locked = folder >= 0 && ::flock(folder, LOCK_EX) == 0;
        const char answer = locked ? 'y' : 'n';
        (void)!::write(ready[1], &answer, 1);
        ::raise(SIGSTOP);
        ::_exit(0);
    }
    ::close(ready[1]);
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(answer, 'y');
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, WUNTRACED), holder);
    ASSERT_TRUE(WIFSTOPPED(status));

    // Two threads log meanwhile; neither waits on the stopped process for
    // good, and neither entry is lost: each goes whole to standard error.
    testing::internal::CaptureStderr();
    auto first = std::async(std::launch::async, [&] { logger.warn("first while held", "lock"); });
    auto second = std::async(std::launch::async, [&] { logger.warn("second while held", "lock"); });
    // Far above the logger's own limit: only a write that waits for the
    // holder runs into it.
    const bool firstReturned = first.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    const bool secondReturned = second.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    ::kill(holder, SIGKILL);
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    first.get();
    second.get();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(firstReturned);
    EXPECT_TRUE(secondReturned);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    for (const char* message : {"first while held", "second while held"}) {
        const auto at = err.find(message);
        ASSERT_NE(at, std::string::npos) << err;
        const auto lineStart = err.rfind('\n', at) == std::string::npos ? 0 : err.rfind('\n', at) + 1;
        EXPECT_TRUE(std::string_view(err).substr(lineStart).starts_with("[ZentoAppLogger:Test App] write failed: "))
            << err;
        // The whole entry, in the file's own form.
        const auto entryStart = err.find("entry: ", lineStart);
        ASSERT_NE(entryStart, std::string::npos) << err;
        const auto entry = ZentoAppLogger::decodeLine(
            std::string_view(err).substr(entryStart + 7, err.find('\n', entryStart) - entryStart - 7));
        ASSERT_TRUE(entry) << err;
        EXPECT_EQ(entry->message, message);
        EXPECT_EQ(entry->level, ZentoLogLevel::warn);
    }

    // With the holder gone the file is written again, private to the user.
    logger.info("after", "lock");
    const auto written = lines(logger.currentLogFileURL());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(ZentoAppLogger::decodeLine(written[0])->message, "after");
    struct stat info {};
    ASSERT_EQ(::stat(logger.currentLogFileURL().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(ZentoAppLoggerTest, AFileThatOthersCouldReadIsMadePrivateWhenItIsWrittenNext) {
    // An earlier version left the current file readable by everyone.
    auto logger = makeLogger();
    fs::create_directories(logger.logDirectoryURL());
    zentotest::writeFile(logger.currentLogFileURL(), "earlier line\n");
    ASSERT_EQ(::chmod(logger.currentLogFileURL().c_str(), 0644), 0);

    logger.info("next", "mode");
    struct stat info {};
    ASSERT_EQ(::stat(logger.currentLogFileURL().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const auto written = lines(logger.currentLogFileURL());
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], "earlier line");
    EXPECT_EQ(ZentoAppLogger::decodeLine(written[1])->message, "next");
}

TEST_F(ZentoAppLoggerTest, ALogPathThatIsNoRegularFileIsNeitherWaitedOnNorRead) {
    auto logger = makeLogger();
    fs::create_directories(logger.logDirectoryURL());
    ASSERT_EQ(::mkfifo(logger.currentLogFileURL().c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    logger.info("dropped", "io"); // a FIFO without a reader would block an ordinary open
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("write failed"), std::string::npos) << err;
    EXPECT_TRUE(logger.recentEntries(5, ZentoLogLevel::debug).empty());
}

TEST_F(ZentoAppLoggerTest, RevealOpensTheFolderWhenNoFileManagerIsOnTheBus) {
    zentotest::TempDir bin;
    const auto record = bin / "opened.txt";
    zentotest::writeFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + record.string() + "\"\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    zentotest::ScopedEnvironment path{{{"PATH", bin.path().string() + ":" + std::getenv("PATH")}}};

    ZentoAppLogger logger("Reveal Test", home / "my logs", 4096, 1, fixedVersion());
    logger.revealInFinder();
    EXPECT_TRUE(fs::is_directory(home / "my logs"));
    for (int i = 0; i < 200 && !fs::exists(record); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The test bus has no file manager: the folder is opened instead.
    EXPECT_EQ(zentotest::readFile(record), "file://" + home.path().string() + "/my%20logs\n");
}
