#include "HTTPServerTestSupport.hpp"
#include "NetworkTestSupport.hpp"

#include "Platform/ServerRuntime.hpp"
#include "ZentoQuarnCore/Engine/QuarnConnectionIO.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

namespace fs = std::filesystem;
using zentoquarn::QuarnHTTPResponse;
using zentoquarn::QuarnHTTPServer;
using Resolution = QuarnHTTPServer::StaticFileResolution;
using zentotest::RawClient;
using zentotest::writeFile;

namespace {

// project/
//   public/ (document root): index.html, app.js, docs/index.html, empty/,
//           .well-known/x, a/b, notes.txt, link-in-project -> ../shared.txt,
//           link-outside -> <outside>/secret.txt, link-hidden -> .env, .env
//   shared.txt, src/index.php, src/inc/config.inc, src/logo.png
class StaticLookup : public ::testing::Test {
protected:
    zentotest::TempDir temp;
    fs::path project = temp / "project";
    fs::path root = project / "public";

    void SetUp() override {
        fs::create_directories(root / "docs");
        fs::create_directories(root / "empty");
        fs::create_directories(root / ".well-known");
        fs::create_directories(root / "a");
        writeFile(root / "index.html", "<h1>home</h1>");
        writeFile(root / "app.js", "js");
        writeFile(root / "docs/index.html", "docs");
        writeFile(root / ".well-known/x", "well");
        writeFile(root / "a/b", "ab");
        writeFile(root / ".env", "SECRET=1");
        writeFile(project / "shared.txt", "shared");
        writeFile(temp / "secret.txt", "secret");
        fs::create_symlink("../shared.txt", root / "link-in-project");
        fs::create_symlink(temp / "secret.txt", root / "link-outside");
        fs::create_symlink(".env", root / "link-hidden");
    }

    std::string real(const fs::path& path) { return fs::canonical(path).string(); }
};

TEST_F(StaticLookup, PathRulesOfAStaticSite) {
    const std::string traversal = "Path traversal blocked by ZentoQuarn.";
    const std::string hidden = "Access to hidden dotfiles is forbidden.";
    const std::string outside = "Access outside document root is forbidden.";
    const struct {
        std::string path;
        Resolution expected;
    } cases[] = {
        {"/", Resolution::file(real(root / "index.html"))},
        {"/app.js", Resolution::file(real(root / "app.js"))},
        {"/docs", Resolution::file(real(root / "docs/index.html"))},
        {"/docs/", Resolution::file(real(root / "docs/index.html"))},
        {"/a%2Fb", Resolution::file(real(root / "a/b"))},
        {"/a//b", Resolution::file(real(root / "a/b"))},
        {"/%ZZ", Resolution::badRequest("Invalid URL encoding.")},
        {"/%FF", Resolution::badRequest("Invalid URL encoding.")},
        {"/abc%", Resolution::badRequest("Invalid URL encoding.")},
        {"/../etc/passwd", Resolution::forbidden(traversal)},
        {"/%2E%2E/x", Resolution::forbidden(traversal)},
        {"/a%5Cb", Resolution::forbidden(traversal)},
        {"/notes..txt", Resolution::forbidden(traversal)},
        {"/a%00b", Resolution::forbidden(traversal)},
        {"/.env", Resolution::forbidden(hidden)},
        {"/.git/config", Resolution::forbidden(hidden)},
        {"/./index.html", Resolution::forbidden(hidden)},
        {"/.well-known/x", Resolution::file(real(root / ".well-known/x"))},
        {"/.Well-Known/missing", Resolution::file(real(root / "index.html"))},
        {"/link-in-project", Resolution::file(real(project / "shared.txt"))},
        {"/link-outside", Resolution::forbidden(outside)},
        {"/link-hidden", Resolution::forbidden(hidden)},
        // Single-page fallback for routes, 404 for missing assets.
        {"/about", Resolution::file(real(root / "index.html"))},
        {"/deep/route/", Resolution::file(real(root / "index.html"))},
        {"/missing.js", Resolution::notFound("/missing.js")},
        {"/empty", Resolution::file(real(root / "index.html"))},
    };
    // A clean root is looked up without resolving links; a root behind a
    // link, or written with a trailing slash, "." or "..", takes the
    // resolving way. Both must give the same answers.
    fs::create_symlink(root, temp / "root-link");
    const fs::path spellings[] = {root, root.string() + "/", project / "." / "public", project / "src" / ".." / "public",
                                  temp / "root-link"};
    for (const fs::path& spelling : spellings) {
        for (const auto& c : cases) {
            EXPECT_EQ(QuarnHTTPServer::resolveStaticFile(c.path, spelling, project, true, false), c.expected)
                << spelling << " " << c.path;
        }
    }
    EXPECT_EQ(QuarnHTTPServer::resolveStaticFile("/about", root, project, false, false), Resolution::notFound("/about"));
}

TEST_F(StaticLookup, ALinkLeavingTheProjectRootIsRefusedWhenRootAndProjectAreOne) {
    // With the document root as the project itself, a link may not leave it.
    EXPECT_EQ(QuarnHTTPServer::resolveStaticFile("/link-in-project", root, root, true, false),
              Resolution::forbidden("Access outside document root is forbidden."));
}

TEST_F(StaticLookup, APHPSiteLeavesScriptsRootAndMissingPathsToPHP) {
    const fs::path src = project / "src";
    fs::create_directories(src / "inc");
    writeFile(src / "index.php", "<?php");
    writeFile(src / "inc/config.inc", "<?php");
    writeFile(src / "logo.png", "png");
    const auto lookup = [&](const std::string& path) {
        return QuarnHTTPServer::resolveStaticFile(path, src, project, false, true);
    };
    EXPECT_EQ(lookup("/"), Resolution::skipToDynamic());
    EXPECT_EQ(lookup("/inc"), Resolution::skipToDynamic());
    EXPECT_EQ(lookup("/index.php"), Resolution::skipToDynamic());
    EXPECT_EQ(lookup("/INDEX.PHP"), Resolution::skipToDynamic());
    EXPECT_EQ(lookup("/inc/config.inc"), Resolution::skipToDynamic());
    EXPECT_EQ(lookup("/missing"), Resolution::skipToDynamic());
    EXPECT_EQ(lookup("/logo.png"), Resolution::file(real(src / "logo.png")));
    EXPECT_EQ(lookup("/.env"), Resolution::forbidden("Access to hidden dotfiles is forbidden."));
}

TEST(ByteRange, FirstRangeOfTheHeader) {
    using Range = std::optional<std::pair<std::int64_t, std::int64_t>>;
    const struct {
        std::string header;
        Range expected;
    } cases[] = {
        {"bytes=0-99", std::pair{0, 99}},     {"bytes=500-", std::pair{500, 999}},
        {"bytes=-100", std::pair{900, 999}},  {"bytes=-5000", std::pair{0, 999}},
        {"bytes=900-5000", std::pair{900, 999}}, {"BYTES=+5-6", std::pair{5, 6}},
        {" bytes= 1 - 2 ", std::pair{1, 2}},  {"bytes=0-1,5-9", std::pair{0, 1}},
        {"bytes=,3-4", std::pair{3, 4}},      {"bytes=1000-", std::nullopt},
        {"bytes=100-50", std::nullopt},       {"bytes=-0", std::nullopt},
        {"bytes=abc", std::nullopt},          {"items=0-1", std::nullopt},
        {"bytes=-", std::nullopt},            {"bytes=1-2-3", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuarnHTTPServer::parseByteRange(c.header, 1000), c.expected) << c.header;
    }
    EXPECT_EQ(QuarnHTTPServer::parseByteRange("bytes=0-1", 0), std::nullopt);
}

// Every name PHP runs or shows as source, in mixed letter case.
constexpr const char* phpFamily[] = {"page.phtml", "old.PHT", "view.phps", "lib.Phar", "a.php3", "b.php4",
                                     "c.PHP5", "d.php6", "e.php7", "f.pHp8"};

class StaticServing : public zentotest::HTTPServerFixture {
protected:
    fs::path site = temp / "site";
    std::uint16_t port = 0;

    void SetUp() override {
        HTTPServerFixture::SetUp();
        fs::create_directories(site / "assets");
        writeFile(site / "index.html", "<h1>home</h1>");
        writeFile(site / "assets/data.json", "0123456789");
        writeFile(site / "empty.txt", "");
        writeFile(site / "adminer.php", "<?php $password = 'secret';");
        writeFile(site / "Config.PHP", "<?php $password = 'secret';");
        fs::create_symlink("adminer.php", site / "notes.txt");
        for (const char* name : phpFamily) writeFile(site / name, "<?php $password = 'secret';");
        // A fixed time, so the entity tag is known: W/"size-seconds".
        utimbuf times{99, 99};
        ::utime((site / "assets/data.json").c_str(), &times);
        route({staticSite("shop.test", site)});
        port = startServer();
    }
};

TEST_F(StaticServing, FileWithValidatorConditionalAndRanges) {
    auto full = exchange(port, get("/assets/data.json?v=1", "shop.test"));
    EXPECT_EQ(full.status, 200);
    EXPECT_EQ(full.body, "0123456789");
    EXPECT_EQ(full.header("etag"), "W/\"10-99\"");
    EXPECT_EQ(full.header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(full.header("accept-ranges"), "bytes");
    EXPECT_EQ(full.header("cache-control"), "no-cache");
    EXPECT_EQ(full.head.find("ETag"), full.head.find("Content-Type") + full.head.substr(full.head.find("Content-Type")).find("\r\n") + 2)
        << "headers in order: Content-Type, ETag, ...\n" << full.head;

    for (const std::string condition : {"W/\"10-99\"", "*", "  W/\"10-99\"  "}) {
        auto notModified = exchange(port, get("/assets/data.json", "shop.test", "If-None-Match: " + condition + "\r\n"));
        EXPECT_EQ(notModified.status, 304) << condition;
        EXPECT_EQ(notModified.header("content-length"), "0");
        EXPECT_EQ(notModified.body, "");
    }
    for (const std::string condition : {"\"10-99\"", "W/\"10-99\", W/\"x\""}) {
        EXPECT_EQ(exchange(port, get("/assets/data.json", "shop.test", "If-None-Match: " + condition + "\r\n")).status, 200);
    }
    // Other methods are served like GET, without the condition.
    auto post = exchange(port, get("/assets/data.json", "shop.test",
                                   "If-None-Match: *\r\nContent-Length: 0\r\n", "POST"));
    EXPECT_EQ(post.status, 200);

    auto partial = exchange(port, get("/assets/data.json", "shop.test", "Range: bytes=2-4\r\n"));
    EXPECT_EQ(partial.status, 206);
    EXPECT_EQ(partial.body, "234");
    EXPECT_EQ(partial.header("content-range"), "bytes 2-4/10");
    auto unsatisfiable = exchange(port, get("/assets/data.json", "shop.test", "Range: bytes=50-\r\n"));
    EXPECT_EQ(unsatisfiable.status, 200);
    EXPECT_FALSE(unsatisfiable.has("content-range"));
    EXPECT_EQ(unsatisfiable.body, "0123456789");

    RawClient head(port);
    head.send(get("/assets/data.json", "shop.test", {}, "HEAD"));
    auto headResponse = head.readResponse(true);
    EXPECT_EQ(headResponse.header("content-length"), "10");
    EXPECT_EQ(headResponse.header("connection"), "keep-alive");

    auto empty = exchange(port, get("/empty.txt", "shop.test", "Range: bytes=0-\r\n"));
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.header("content-length"), "0");

    const auto log = findLog(waitForLogs(11), "GET", "shop.test", "/assets/data.json?v=1");
    EXPECT_EQ(log.upstreamKind, "static");
    EXPECT_EQ(log.siteName, "shop");
    EXPECT_EQ(log.statusCode, 200);
    EXPECT_EQ(log.responseBytes, 10);
    EXPECT_GE(log.durationMs, 0.1);
}

// A download resumed with If-Range gets only the rest of the file the client
// holds part of: a date that is exactly the file's time keeps the range; any
// other date, any entity tag (the file's own is weak, and a weak tag never
// matches) or anything else gets the whole file with 200, never old and new
// bytes spliced. A time within the current second proves nothing yet.
TEST_F(StaticServing, IfRangeKeepsTheRangeOnlyForTheFileTheClientHolds) {
    struct Case {
        std::string validator;
        bool partial;
    };
    for (const Case& c : std::vector<Case>{
             {"Thu, 01 Jan 1970 00:01:39 GMT", true},
             {"Thu Jan  1 00:01:39 1970", true},
             {"Thu, 01 Jan 1970 00:01:38 GMT", false},
             {"Thu, 01 Jan 1970 00:01:40 GMT", false},
             {"\"10-99\"", false},
             {"W/\"10-99\"", false},
             {"\"other\"", false},
             {"yesterday", false},
         }) {
        const auto reply = exchange(port, get("/assets/data.json", "shop.test",
                                              "Range: bytes=2-4\r\nIf-Range: " + c.validator + "\r\n"));
        if (c.partial) {
            EXPECT_EQ(reply.status, 206) << c.validator;
            EXPECT_EQ(reply.body, "234") << c.validator;
            EXPECT_EQ(reply.header("content-range"), "bytes 2-4/10") << c.validator;
        } else {
            EXPECT_EQ(reply.status, 200) << c.validator;
            EXPECT_EQ(reply.body, "0123456789") << c.validator;
            EXPECT_FALSE(reply.has("content-range")) << c.validator;
        }
    }
    // Without a Range it changes nothing.
    const auto whole = exchange(port, get("/assets/data.json", "shop.test", "If-Range: \"other\"\r\n"));
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, "0123456789");

    // A file whose time lies ahead (or in this very second) may change again
    // within that second unseen: its date is no proof.
    const std::time_t ahead = std::time(nullptr) + 3600;
    utimbuf times{ahead, ahead};
    ::utime((site / "assets/data.json").c_str(), &times);
    char date[64];
    std::tm parts{};
    ::gmtime_r(&ahead, &parts);
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    const auto fresh = exchange(port, get("/assets/data.json", "shop.test",
                                          "Range: bytes=2-4\r\nIf-Range: " + std::string(date) + "\r\n"));
    EXPECT_EQ(fresh.status, 200) << date;
    EXPECT_EQ(fresh.body, "0123456789");
}

// Every answer is what a fresh look at the disk gives at that moment: bytes
// written through a shared mapping (which may leave the file's times as they
// were) are sent, and a folder moved out of the root and replaced by a link
// is refused, however long the file sat still and however often it was
// served before.
TEST_F(StaticServing, EveryAnswerIsAFreshLookAtTheDisk) {
    // tmpfs keeps a file's times when it is written through a mapping.
    std::string shmTemplate = fs::exists("/dev/shm") ? "/dev/shm/zq-static-XXXXXX" : (temp / "shm-XXXXXX").string();
    ASSERT_NE(::mkdtemp(shmTemplate.data()), nullptr);
    const fs::path mapped = shmTemplate;
    const std::unique_ptr<const fs::path, void (*)(const fs::path*)> removeMapped(
        &mapped, [](const fs::path* folder) { std::error_code ignored; fs::remove_all(*folder, ignored); });
    writeFile(mapped / "index.html", "mapped");
    writeFile(mapped / "page.css", "a{color:red}");
    fs::create_directories(site / "sub");
    writeFile(site / "sub/inner.css", "inner");
    route({staticSite("shop.test", site), staticSite("mapped.test", mapped)});
    // Long enough for both files' times to lie well in the past.
    std::this_thread::sleep_for(std::chrono::milliseconds(2'500));

    RawClient client(port);
    for (int round = 0; round < 3; ++round) {
        client.send(get("/page.css", "mapped.test"));
        EXPECT_EQ(client.readResponse().body, "a{color:red}");
        client.send(get("/sub/inner.css", "shop.test"));
        EXPECT_EQ(client.readResponse().body, "inner");
    }

    {
        const int descriptor = ::open((mapped / "page.css").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        void* bytes = ::mmap(nullptr, 12, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
        ASSERT_NE(bytes, MAP_FAILED);
        std::memcpy(static_cast<char*>(bytes) + 8, "tan", 3);
        ::munmap(bytes, 12);
        ::close(descriptor);
    }
    client.send(get("/page.css", "mapped.test"));
    EXPECT_EQ(client.readResponse().body, "a{color:tan}");

    fs::rename(site / "sub", temp / "moved-sub");
    fs::create_symlink(temp / "moved-sub", site / "sub");
    client.send(get("/sub/inner.css", "shop.test"));
    const auto refused = client.readResponse();
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, "Access outside document root is forbidden.");
}

TEST_F(StaticServing, RefusalsAndMissingFilesAsPlainText) {
    const std::string kPHPRefusal =
        "PHP files are not served: this site is served as static files because its folder has no index.php.";
    const struct {
        std::string target;
        int status;
        std::string body;
    } cases[] = {
        {"/missing.js", 404, "File not found: /missing.js"},
        {"/about", 200, "<h1>home</h1>"},
        {"/.env", 403, "Access to hidden dotfiles is forbidden."},
        {"/%2e%2e/secret", 403, "Path traversal blocked by ZentoQuarn."},
        {"/%ZZ", 400, "Invalid URL encoding."},
        {"/a%20b.css", 404, "File not found: /a b.css"},
        // PHP source is never a download, whatever the case or the name it is reached by.
        {"/adminer.php", 403, kPHPRefusal},
        {"/Config.PHP", 403, kPHPRefusal},
        {"/notes.txt", 403, kPHPRefusal},
        {"/missing.php", 404, "File not found: /missing.php"},
    };
    for (const auto& c : cases) {
        auto response = exchange(port, get(c.target, "shop.test"));
        EXPECT_EQ(response.status, c.status) << c.target;
        EXPECT_EQ(response.body, c.body) << c.target;
        if (c.status != 200) {
            EXPECT_EQ(response.header("content-type"), "text/plain; charset=utf-8");
        }
    }
    for (const char* name : phpFamily) {
        auto response = exchange(port, get(std::string("/") + name, "shop.test"));
        EXPECT_EQ(response.status, 403) << name;
        EXPECT_EQ(response.body, kPHPRefusal) << name;
    }
    RawClient head(port);
    head.send(get("/missing.js", "shop.test", {}, "HEAD"));
    EXPECT_EQ(head.readResponse(true).header("content-length"), "27");
    EXPECT_EQ(head.pending(), "");
    const auto log = findLog(waitForLogs(11), "GET", "shop.test", "/missing.js");
    EXPECT_EQ(log.statusCode, 404);
    // The bytes of the body that went out.
    EXPECT_EQ(log.responseBytes, 27);
}

// A site keeps the kind it was linked or found with: once its folder has an
// index.php, the refusal no longer claims it has none, and says how to serve
// the site as PHP.
TEST_F(StaticServing, AFolderThatGotItsIndexPHPLaterIsToldHowToServeIt) {
    const std::string sinceFound =
        "PHP files are not served: this site is served as static files because its folder had no index.php when it "
        "was linked or found. Run `zentoquarn link` in the folder to serve it as PHP.";
    EXPECT_EQ(exchange(port, get("/index.php", "shop.test")).status, 404);
    writeFile(site / "index.php", "<?php echo 'hi';");
    for (const char* target : {"/index.php", "/adminer.php"}) {
        const auto refused = exchange(port, get(target, "shop.test"));
        EXPECT_EQ(refused.status, 403) << target;
        EXPECT_EQ(refused.body, sinceFound) << target;
    }
    fs::remove(site / "index.php");
    EXPECT_EQ(exchange(port, get("/adminer.php", "shop.test")).body,
              "PHP files are not served: this site is served as static files because its folder has no index.php.");
}

TEST_F(StaticServing, LargeFilesStreamWholeAndInRanges) {
    std::string large(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 23);
    writeFile(site / "big.bin", large);
    for (const std::size_t size : {std::size_t{524'288}, std::size_t{524'289}}) {
        writeFile(site / "edge.bin", large.substr(0, size));
        EXPECT_EQ(exchange(port, get("/edge.bin", "shop.test")).body, large.substr(0, size)) << size;
    }
    EXPECT_EQ(exchange(port, get("/big.bin", "shop.test")).body, large);
    auto tail = exchange(port, get("/big.bin", "shop.test", "Range: bytes=1000-\r\n"));
    EXPECT_EQ(tail.status, 206);
    EXPECT_EQ(tail.body, large.substr(1000));

    // curl agrees byte for byte, over a kept connection.
    const auto out = temp / "download.bin";
    auto result = zentotest::runProgram("curl", {"-sS", "-o", out.string(), "-w", "%{http_code}", "-H", "Host: shop.test",
                                                 "http://127.0.0.1:" + std::to_string(port) + "/big.bin"});
    EXPECT_EQ(result.out, "200");
    EXPECT_EQ(zentotest::readFile(out), large);
}

// A file response written on a connection the test holds both ends of.
class FilePayload : public ::testing::Test {
protected:
    zentotest::TempDir temp;
    platform::ServerRuntime runtime{"payload-test", 2};
    asio::io_context peerContext;
    asio::ip::tcp::acceptor acceptor{peerContext, {asio::ip::make_address("127.0.0.1"), 0}};

    // Sends `length` bytes of `file` and returns what the peer got and
    // whether the server thought the response complete.
    std::pair<std::string, bool> send(const platform::ReadableFile& file, std::int64_t length, bool plainSocket) {
        zentotest::RawClient client(acceptor.local_endpoint().port(), 10);
        asio::ip::tcp::socket socket(runtime.context());
        acceptor.accept(socket);
        const asio::any_io_executor queue = runtime.makeStrand();
        auto io = zentoquarn::QuarnConnectionIO::accepted(std::move(socket), queue);
        zentotest::runOn(queue, io->start(10));
        QuarnHTTPServer::ClientStream stream{io, plainSocket};
        // The response gets its own descriptor of the same open file: what
        // was checked of it stays true.
        QuarnHTTPResponse response;
        response.body = QuarnHTTPResponse::FileBody{platform::ReadableFile(::dup(file.descriptor())), 0, length};
        const auto delivery = zentotest::runOn(queue, QuarnHTTPServer::writeResponse(response, false, false, stream));
        const bool complete = delivery.complete;
        io->cancel();
        return {client.readToEnd(), complete};
    }

    // The same for a 10-byte file.
    std::pair<std::string, bool> send(std::int64_t length, bool plainSocket) {
        writeFile(temp / "ten.txt", "0123456789");
        return send(platform::ReadableFile::open(temp / "ten.txt"), length, plainSocket);
    }
};

// The link is swapped for one to a secret between the lookup and the send:
// what goes out is still the file the lookup checked, in memory and streamed.
TEST_F(FilePayload, ALinkSwappedAfterTheLookupStillSendsTheCheckedFile) {
    const fs::path root = temp / "public";
    fs::create_directories(root);
    for (const std::size_t size : {std::size_t{64}, std::size_t{600'000}}) {
        SCOPED_TRACE(size);
        const std::string checked(size, 'c');
        writeFile(root / "real.bin", checked);
        writeFile(temp / "secret.bin", std::string(size, 's'));
        fs::remove(root / "page.bin");
        fs::create_symlink("real.bin", root / "page.bin");

        auto lookup = QuarnHTTPServer::lookUpStaticFile("/page.bin", root.string(), temp.path().string(), false, false);
        ASSERT_EQ(lookup.resolution.kind, Resolution::Kind::file);
        ASSERT_TRUE(lookup.readable.isOpen());

        fs::remove(root / "page.bin");
        fs::create_symlink(temp / "secret.bin", root / "page.bin");
        for (const bool plain : {false, true}) {
            const auto [received, complete] = send(lookup.readable, static_cast<std::int64_t>(size), plain);
            EXPECT_TRUE(complete);
            EXPECT_TRUE(received.ends_with("\r\n\r\n" + checked)) << received.substr(0, 200);
        }
    }
}

TEST_F(FilePayload, UpToHalfAMebibyteIsReadInMemoryAboveItIsStreamedOrSentByTheSystem) {
    // The 10-byte file stands for one that shrank after its size was taken.
    // In memory the length is what was actually read, so the response is
    // still correct; streamed or sent by the system, the head promised the
    // full length and the response is cut short.
    struct Case {
        bool plain;
        std::int64_t length;
        bool inMemory;
    };
    const Case cases[] = {
        {false, 524'288, true},
        {false, 524'289, false},
        {true, 524'288, true},
        {true, 524'289, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + (c.plain ? " plain" : " TLS-like"));
        auto [received, complete] = send(c.length, c.plain);
        EXPECT_EQ(complete, c.inMemory);
        const std::string promised = c.inMemory ? "10" : std::to_string(c.length);
        EXPECT_NE(received.find("Content-Length: " + promised + "\r\n"), std::string::npos) << received;
        EXPECT_TRUE(received.ends_with("\r\n\r\n0123456789")) << received;
    }
}

} // namespace
