/*
 * Checks how a feedback note is validated, turned into a multipart form and sent, how the reply or
 * failure comes back, and which web page can be opened instead. Submission tests start from a
 * valid Note, change some fields and send it to a scripted loopback peer, whose recorded requests
 * are then taken apart by part name. The fixtures redirect the home and configuration folders and
 * clear the base URL variable, so the machine's own settings do not decide the target. The browser
 * test puts its own xdg-open first on PATH and reads what it recorded.
 */
#include "ZentoKit/Cloud/ZentoFeedbackService.hpp"

#include "Platform/Bundle.hpp"
#include "Platform/HTTPClient.hpp"
#include "Platform/UserDefaults.hpp"
#include "Support/LoopbackHTTPPeer.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <thread>

using platform::Bytes;
using zentokit::ZentoAppVersion;
using zentokit::ZentoFeedbackError;
using zentokit::ZentoFeedbackKind;
using zentokit::ZentoFeedbackReceipt;
using zentokit::ZentoFeedbackScreenshot;
using zentokit::ZentoFeedbackService;
using zentokit::ZentoLanguage;
using zentotest::ScriptedReply;

namespace {

// A temporary HOME and XDG folders, with no base URL from the environment.
class FeedbackEnvironment : public ::testing::Test {
protected:
    // Built before the environment, which takes its paths from it, and destroyed after it; the
    // order of these two members matters.
    zentotest::TempDir home;
    zentotest::ScopedEnvironment environment{{{"HOME", home.path().string()},
                                              {"XDG_CONFIG_HOME", (home / "config").string()},
                                              {"XDG_DATA_HOME", (home / "data").string()},
                                              {"KELVANE_FEEDBACK_BASE_URL", std::nullopt}}};
};

ZentoFeedbackScreenshot screenshot(std::string name, Bytes data, std::string mime = "image/png") {
    return ZentoFeedbackScreenshot{platform::UUID(), std::move(name), std::move(mime), std::move(data)};
}

// Passes validation as it stands, so a test that changes one field sees the effect of that field.
// The padding around email and message has to be trimmed before sending.
struct Note {
    std::string appName = "My App";
    ZentoAppVersion version{"1.2.0", "42"};
    ZentoFeedbackKind kind = ZentoFeedbackKind::bug;
    std::string email = " dev@example.com ";
    std::string senderName = "";
    std::string subject = " x ";
    std::string message = "  The window flickers on resize.\n";
    std::vector<ZentoFeedbackScreenshot> screenshots;
    ZentoLanguage language = ZentoLanguage::en;
};

class FeedbackSubmission : public FeedbackEnvironment {
protected:
    platform::HTTPClient client;
    zentotest::LoopbackHTTPPeer peer;

    // Without a base the peer's address is used with a trailing slash, which must not double the
    // slash before "/api". Errors leave as exceptions; failure() turns the feedback ones into
    // values.
    ZentoFeedbackReceipt submit(const Note& note, std::optional<std::string> base = std::nullopt) {
        return zentotest::runAwaitable(ZentoFeedbackService::submit(
            note.appName, note.version, note.kind, note.email, note.senderName, note.subject, note.message,
            note.screenshots, note.language, base ? base : std::optional<std::string>(peer.baseURL() + "/"), client));
    }

    std::optional<ZentoFeedbackError> failure(const Note& note, std::optional<std::string> base = std::nullopt) {
        try {
            submit(note, std::move(base));
        } catch (const ZentoFeedbackError& error) {
            return error;
        }
        return std::nullopt;
    }
};

// The names of the form's parts, in body order.
std::vector<std::string> partNames(const std::string& body) {
    std::vector<std::string> names;
    re2::StringPiece input(body);
    std::string name;
    // FindAndConsume moves input past each match, which gives the names in body order without
    // copying the body. The raw string needs its re delimiter because the pattern itself contains
    // a parenthesis followed by a quote.
    while (RE2::FindAndConsume(&input, R"re(Content-Disposition: form-data; name="([^"]*)")re", &name)) {
        names.push_back(name);
    }
    return names;
}

std::string partValue(const std::string& body, const std::string& name) {
    // The blank line must follow the name directly, so a screenshot part, which has a filename and
    // a Content-Type there, is not matched. The value runs to the next "\r\n--", so text holding
    // that sequence would be cut short.
    const std::string marker = "name=\"" + name + "\"\r\n\r\n";
    const auto start = body.find(marker);
    if (start == std::string::npos) {
        return "<missing>";
    }
    const auto from = start + marker.size();
    return body.substr(from, body.find("\r\n--", from) - from);
}

} // namespace

TEST(ZentoFeedbackKind, RawValuesTitlesAndSymbols) {
    EXPECT_EQ(zentokit::feedbackKindFromRawValue("new_app"), ZentoFeedbackKind::newApp);
    for (const char* raw : {"newApp", "New_App", "", "bugs"}) {
        EXPECT_FALSE(zentokit::feedbackKindFromRawValue(raw)) << raw;
    }
    EXPECT_EQ(zentokit::rawValue(ZentoFeedbackKind::general), "general");
    EXPECT_EQ(zentokit::symbolName(ZentoFeedbackKind::bug), "ladybug.fill");
    EXPECT_EQ(zentokit::title(ZentoFeedbackKind::feature, ZentoLanguage::en), "Feature & Improvement");
    EXPECT_EQ(zentokit::title(ZentoFeedbackKind::newApp, ZentoLanguage::tr), "Yeni Program Fikri");
    EXPECT_EQ(screenshot("a", Bytes(1500)).formattedSize(), "1.5 KB");
}

TEST(ZentoFeedbackError, DescriptionsInEnglishAndTurkish) {
    EXPECT_EQ(ZentoFeedbackError::tooManyScreenshots(5).describe(ZentoLanguage::en),
              "You can attach up to 5 screenshots.");
    EXPECT_EQ(ZentoFeedbackError::screenshotTooLarge(5).describe(ZentoLanguage::tr),
              "Her ekran görüntüsü en fazla 5 MB olabilir.");
    // Text from the server is shown as it came in the three languages tried here, even when it is
    // empty.
    for (auto language : {ZentoLanguage::en, ZentoLanguage::tr, ZentoLanguage::ja}) {
        EXPECT_EQ(ZentoFeedbackError::serverRejected("").describe(language), "");
        EXPECT_EQ(ZentoFeedbackError::serverRejected("Nope").describe(language), "Nope");
    }
    EXPECT_EQ(ZentoFeedbackError::networkFailure("timed out").describe(ZentoLanguage::en),
              "Could not reach kelvane.com (timed out). You can open the feedback page in your browser instead.");
    EXPECT_EQ(ZentoFeedbackError::invalidEmail().describe(ZentoLanguage::tr),
              "Lütfen geçerli bir e-posta adresi girin.");
}

TEST_F(FeedbackEnvironment, BaseURLComesFromOverrideEnvironmentDefaultsOrTheSite) {
    EXPECT_EQ(ZentoFeedbackService::resolvedBaseURL(std::nullopt), "https://kelvane.com");
    EXPECT_EQ(ZentoFeedbackService::resolvedBaseURL("  https://x.test/ \n"), "https://x.test");
    // Outer white space is trimmed and trailing slashes are removed. " /// " is not blank, so it
    // does not fall through to the next source; it ends as "", and a submission with such a base
    // is refused as an invalid endpoint.
    EXPECT_EQ(ZentoFeedbackService::resolvedBaseURL(" /// "), "");

    platform::UserDefaults::standard().set("com.kelvane.feedbackBaseURL", "https://stored.test//");
    EXPECT_EQ(ZentoFeedbackService::resolvedBaseURL("   "), "https://stored.test");
    {
        // A blank variable is skipped like a blank override, so the stored value is still found.
        // The block ends this setting before the next one begins.
        zentotest::ScopedEnvironment blank{{{"KELVANE_FEEDBACK_BASE_URL", "  "}}};
        EXPECT_EQ(ZentoFeedbackService::resolvedBaseURL("\n"), "https://stored.test");
    }
    zentotest::ScopedEnvironment set{{{"KELVANE_FEEDBACK_BASE_URL", " http://env.test/ "}}};
    EXPECT_EQ(ZentoFeedbackService::resolvedBaseURL(" "), "http://env.test");
    EXPECT_EQ(ZentoFeedbackService::resolvedBaseURL("https://o.test"), "https://o.test");
}

TEST(ZentoFeedbackService, AppNameSlugAndSystemText) {
    using nlohmann::json;
    auto name = [](json info, std::string fallback = "Kelvane") {
        return ZentoFeedbackService::resolvedCurrentAppName(platform::Bundle(std::move(info), "/x"), fallback);
    };
    EXPECT_EQ(name({{"CFBundleDisplayName", " Zento Quarn\n"}, {"CFBundleName", "zq"}}), "Zento Quarn");
    EXPECT_EQ(name({{"CFBundleDisplayName", "  "}, {"CFBundleName", " Quarn "}}), "Quarn");
    // Values that are not strings are passed over. The result is then "zentokit_tests", so another
    // source still comes before the fallback "Kelvane".
    EXPECT_EQ(name({{"CFBundleDisplayName", 3}, {"CFBundleName", json::array()}}), "zentokit_tests");

    // The slug is lower-cased and loses spaces and punctuation but keeps letters beyond ASCII such
    // as é. Text made of punctuation alone leaves an empty slug, for which the feedback page
    // address drops its app item.
    EXPECT_EQ(ZentoFeedbackService::normalizedAppSlug("MY APP!"), "myapp");
    EXPECT_EQ(ZentoFeedbackService::normalizedAppSlug("Café-Bar 2"), "cafébar2");
    EXPECT_EQ(ZentoFeedbackService::normalizedAppSlug("!?- "), "");

    EXPECT_TRUE(RE2::FullMatch(ZentoFeedbackService::currentOSDescription(), R"(Linux \d+\.\d+\.\d+ \(\S+\))"))
        << ZentoFeedbackService::currentOSDescription();
}

TEST(ZentoFeedbackService, MultipartBodyByteForByte) {
    // The NUL and the CR LF show that image bytes are copied by length and not treated as text or
    // line ends.
    const Bytes data = {0x89, 'P', 'N', 'G', 0x00, '\r', '\n'};
    // The empty sender_name yields no part at all. CR LF survives in a field's value, but the file
    // name loses its quotes and line breaks, which would otherwise end the quoted header value or
    // start a new line.
    const auto body = ZentoFeedbackService::buildMultipartBody(
        "BOUND", {{"type", "bug"}, {"sender_name", ""}, {"message", "hé\r\nthere"}},
        {screenshot("shot \"1\"\r\nä.png", data), screenshot("b.jpg", {}, "image/jpeg")});
    // The image piece is built with its length, 7, because the NUL would end it if it were read as
    // a C string. The empty JPEG still gets its headers, the blank line and a closing CR LF.
    const std::string expected = "--BOUND\r\n"
                                 "Content-Disposition: form-data; name=\"type\"\r\n\r\n"
                                 "bug\r\n"
                                 "--BOUND\r\n"
                                 "Content-Disposition: form-data; name=\"message\"\r\n\r\n"
                                 "hé\r\nthere\r\n"
                                 "--BOUND\r\n"
                                 "Content-Disposition: form-data; name=\"screenshots[]\"; filename=\"shot 1ä.png\"\r\n"
                                 "Content-Type: image/png\r\n\r\n" +
                                 std::string("\x89PNG\0\r\n", 7) +
                                 "\r\n"
                                 "--BOUND\r\n"
                                 "Content-Disposition: form-data; name=\"screenshots[]\"; filename=\"b.jpg\"\r\n"
                                 "Content-Type: image/jpeg\r\n\r\n"
                                 "\r\n"
                                 "--BOUND--\r\n";
    EXPECT_EQ(platform::stringFromBytes(body), expected);
    EXPECT_EQ(platform::stringFromBytes(ZentoFeedbackService::buildMultipartBody("B", {}, {})), "--B--\r\n");
}

TEST_F(FeedbackSubmission, SendsTheRequestHeadAndFieldsInOrder) {
    peer.script("/api/v1/feedback", ScriptedReply::json(201, R"({"reference_code":"FB-1","attachments_count":1,"message":"ok"})"));
    Note note;
    note.screenshots = {screenshot("a.png", Bytes{1, 2, 3})};
    EXPECT_EQ(submit(note), (ZentoFeedbackReceipt{"FB-1", 1, "ok"}));

    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/v1/feedback");
    EXPECT_EQ(platform::headerValue(request.headers, "Accept"), "application/json");
    EXPECT_EQ(platform::headerValue(request.headers, "User-Agent"), "Kelvane/My App ZentoKit");
    const auto contentType = platform::headerValue(request.headers, "Content-Type").value_or("");
    std::string boundary;
    // The boundary is captured here and compared with the body below, since a receiver splits the
    // body by the value in this header. It is a fixed prefix and a UUID in capitals.
    ASSERT_TRUE(RE2::FullMatch(contentType, R"(multipart/form-data; boundary=(ZentoFeedback-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}))", &boundary))
        << contentType;
    EXPECT_TRUE(request.body.starts_with("--" + boundary + "\r\n"));
    EXPECT_TRUE(request.body.ends_with("--" + boundary + "--\r\n"));

    EXPECT_EQ(partNames(request.body),
              (std::vector<std::string>{"type", "program_slug", "program_name", "email", "subject", "message",
                                        "app_version", "os_info", "locale", "source", "screenshots[]"}));
    EXPECT_EQ(partValue(request.body, "program_slug"), "myapp");
    EXPECT_EQ(partValue(request.body, "email"), "dev@example.com");
    // " x " is one character after trimming, too short to use, so the subject is made of the app
    // name and "Bug Report". " abc " in the second note is long enough and is kept.
    EXPECT_EQ(partValue(request.body, "subject"), "My App \u2014 Bug Report");
    EXPECT_EQ(partValue(request.body, "message"), "The window flickers on resize.");
    EXPECT_EQ(partValue(request.body, "os_info"), ZentoFeedbackService::currentOSDescription());
    EXPECT_EQ(partValue(request.body, "locale"), "en");
    EXPECT_EQ(partValue(request.body, "source"), "desktop_app");

    // A new-app idea in Turkish, with a subject of three characters and a sender.
    note.kind = ZentoFeedbackKind::newApp;
    note.language = ZentoLanguage::ptBR;
    note.subject = " abc ";
    note.senderName = " Ada ";
    note.version.shortVersion = "";
    submit(note);
    const auto second = peer.requests().at(1).body;
    // For a new-app idea the slug is fixed to "new_app" and no longer made from the app name.
    EXPECT_EQ(partValue(second, "program_slug"), "new_app");
    EXPECT_EQ(partValue(second, "subject"), "abc");
    EXPECT_EQ(partValue(second, "sender_name"), "Ada");
    EXPECT_EQ(partValue(second, "locale"), "pt-BR");
    EXPECT_EQ(partValue(second, "app_version"), "<missing>");
}

TEST_F(FeedbackSubmission, RepliesBecomeReceiptsOrRejections) {
    struct Case {
        ScriptedReply reply;
        std::optional<ZentoFeedbackReceipt> receipt;
        std::string rejection;
    };
    const std::string thanks = "Thank you! Your feedback has been received.";
    // A 2xx reply counts as success even without usable JSON: missing or wrongly typed fields take
    // defaults, so the text "7" gives way to 2, the number of screenshots sent. A message that is
    // present but empty stays empty. The other statuses are rejected with the server's message or,
    // if that is empty or unreadable, with "HTTP" and the status.
    const std::vector<Case> cases = {
        {ScriptedReply::text(200, ""), ZentoFeedbackReceipt{"ZENTO-FB-OK", 2, thanks}, ""},
        {ScriptedReply::json(202, R"({"message":""})"), ZentoFeedbackReceipt{"ZENTO-FB-OK", 2, ""}, ""},
        {ScriptedReply::json(200, R"({"attachments_count":"7","reference_code":5})"),
         ZentoFeedbackReceipt{"ZENTO-FB-OK", 2, thanks}, ""},
        {ScriptedReply::json(200, R"([1])"), ZentoFeedbackReceipt{"ZENTO-FB-OK", 2, thanks}, ""},
        {ScriptedReply::json(422, R"({"message":"Email is blocked"})"), std::nullopt, "Email is blocked"},
        {ScriptedReply::text(500, "<html>oops</html>"), std::nullopt, "HTTP 500"},
        {ScriptedReply::json(503, R"({"message":""})"), std::nullopt, "HTTP 503"},
    };
    Note note;
    note.screenshots = {screenshot("a.png", Bytes{1}), screenshot("b.png", Bytes{2})};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.status);
        peer.script("/api/v1/feedback", c.reply);
        if (c.receipt) {
            EXPECT_EQ(submit(note), *c.receipt);
        } else {
            const auto error = failure(note);
            ASSERT_TRUE(error);
            EXPECT_EQ(*error, ZentoFeedbackError::serverRejected(c.rejection));
        }
    }
}

TEST_F(FeedbackSubmission, InvalidNotesAreRefusedBeforeAnyConnection) {
    struct Case {
        std::string label;
        std::function<void(Note&)> change;
        ZentoFeedbackError error;
        std::optional<std::string> base;
    };
    const Bytes tooLarge(ZentoFeedbackService::maxScreenshotBytes + 1);
    // The rows also fix the order of the checks: email, message length, number of screenshots,
    // size of a screenshot. "a@b." has an "@" and a dot, so its length is what fails, and six
    // oversized screenshots report the number and not the size.
    const std::vector<Case> cases = {
        {"four characters", [](Note& n) { n.email = "a@b."; }, ZentoFeedbackError::invalidEmail(), {}},
        {"no at sign", [](Note& n) { n.email = "dev.example.com"; }, ZentoFeedbackError::invalidEmail(), {}},
        {"no dot", [](Note& n) { n.email = "dev@example"; }, ZentoFeedbackError::invalidEmail(), {}},
        // The one-character email is set as a character: assigned from the literal "x", GCC 12 warns falsely of
        // an oversized copy.
        {"email before message", [](Note& n) { n.email = 'x'; n.message = "short"; },
         ZentoFeedbackError::invalidEmail(), {}},
        {"nine characters", [](Note& n) { n.message = " 123456789\n\n"; }, ZentoFeedbackError::messageTooShort(), {}},
        {"message before count", [](Note& n) { n.message = "short"; n.screenshots.resize(6); },
         ZentoFeedbackError::messageTooShort(), {}},
        {"six screenshots", [&](Note& n) { n.screenshots.assign(6, screenshot("a", tooLarge)); },
         ZentoFeedbackError::tooManyScreenshots(5), {}},
        {"one too large", [&](Note& n) { n.screenshots = {screenshot("a", Bytes{1}), screenshot("b", tooLarge)}; },
         ZentoFeedbackError::screenshotTooLarge(5), {}},
        {"no base", [](Note&) {}, ZentoFeedbackError::invalidEndpoint(), std::string("///")},
        {"ftp base", [](Note&) {}, ZentoFeedbackError::networkFailure("Invalid HTTP response"),
         "ftp://127.0.0.1:" + std::to_string(peer.port())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Note note;
        c.change(note);
        const auto error = failure(note, c.base);
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, c.error) << error->what();
    }
    // Covers the whole table at once, including the ftp row, which names the peer's own port.
    EXPECT_EQ(peer.connectionCount(), 0u);
}

TEST_F(FeedbackSubmission, EdgesOfWhatIsSent) {
    peer.script("/api/v1/feedback", ScriptedReply::json(200, "{}"));

    // An address with its only dot before the "@" passes; a screenshot of exactly 5 MiB is sent.
    Note note;
    note.email = "d.v@x";
    // Ten characters here and five in the email are each one more than the lengths refused in the
    // test above.
    note.message = "1234567890";
    note.screenshots = {screenshot("big.png", Bytes(ZentoFeedbackService::maxScreenshotBytes, 'z'))};
    EXPECT_EQ(submit(note).attachmentsCount, 1);
    EXPECT_NE(peer.requests().at(0).body.find(std::string(ZentoFeedbackService::maxScreenshotBytes, 'z')),
              std::string::npos);

    // A name holding CR LF cannot add a header line; the form carries it as it is.
    note = Note();
    note.appName = "Evil\r\nX-Injected: 1";
    submit(note);
    const auto request = peer.requests().at(1);
    EXPECT_EQ(platform::headerValue(request.headers, "User-Agent"), "Kelvane/EvilX-Injected: 1 ZentoKit");
    EXPECT_FALSE(platform::headerValue(request.headers, "X-Injected"));
    // partValue stops at "\r\n--", so the CR LF before "X" stays in the value it returns.
    EXPECT_EQ(partValue(request.body, "program_name"), "Evil\r\nX-Injected: 1");
}

TEST_F(FeedbackSubmission, TransportFailuresAreNetworkFailures) {
    // Binding to port 0 picks a free port, and the acceptor closes as the lambda returns, so a
    // connection to that number is refused.
    const auto closedPort = [] {
        asio::io_context io;
        asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
        return acceptor.local_endpoint().port();
    }();
    auto error = failure(Note(), "http://127.0.0.1:" + std::to_string(closedPort));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ZentoFeedbackError::Kind::networkFailure);
    EXPECT_FALSE(error->text().empty());

    // The status is 200 but the body is one byte over the client's limit, so the failure comes
    // from reading the reply and not from the server's answer.
    peer.script("/api/v1/feedback",
                ScriptedReply::json(200, std::string(platform::HTTPRequest::defaultMaxBodyBytes + 1, ' ')));
    error = failure(Note());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ZentoFeedbackError::Kind::networkFailure);
}

TEST(ZentoFeedbackPage, AddressCarriesTheNotesContext) {
    // Passed in instead of read from the machine, which keeps the expected addresses the same on
    // every host.
    const std::string os = "Linux 6.1.0 (x86_64)";
    struct Case {
        ZentoLanguage language;
        std::string appName;
        std::string version;
        std::optional<std::string> base;
        std::optional<std::string> expected;
    };
    // Turkish has its own page name; the other languages here share "feedback" after their raw
    // language value. An empty slug or version drops its item. In the version "1.0+b#2&x=y" the
    // signs become %2B, %23, %26 and %3D, so it cannot end the query or add an item to it. A base
    // of slashes gives no address.
    const std::vector<Case> cases = {
        {ZentoLanguage::en, "S", "1.2.0", "https://site.test/",
         "https://site.test/en/feedback?type=feature&source=desktop_app&os=Linux%206.1.0%20(x86_64)&app=s&version=1.2.0"},
        {ZentoLanguage::tr, "Zento Quarn", "2.0", "https://site.test",
         "https://site.test/tr/geri-bildirim?type=feature&source=desktop_app&os=Linux%206.1.0%20(x86_64)&app=zentoquarn&version=2.0"},
        {ZentoLanguage::ptBR, "!!", "1", "http://127.0.0.1:8080",
         "http://127.0.0.1:8080/pt-BR/feedback?type=feature&source=desktop_app&os=Linux%206.1.0%20(x86_64)&version=1"},
        {ZentoLanguage::zhHant, "App", "", "https://site.test",
         "https://site.test/zh-Hant/feedback?type=feature&source=desktop_app&os=Linux%206.1.0%20(x86_64)&app=app"},
        {ZentoLanguage::en, "App", "1.0+b#2&x=y", "https://site.test",
         "https://site.test/en/feedback?type=feature&source=desktop_app&os=Linux%206.1.0%20(x86_64)&app=app&version=1.0%2Bb%232%26x%3Dy"},
        {ZentoLanguage::en, "App", "1", "///", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language.rawValue());
        EXPECT_EQ(ZentoFeedbackService::webFeedbackURL(c.appName, {c.version, "1"}, ZentoFeedbackKind::feature,
                                                        c.language, c.base, os),
                  c.expected);
    }
}

namespace {

// An xdg-open on PATH that appends its argument to a file.
struct RecordingOpener {
    // Must stay the first member: the record file and the PATH entry are both built from it.
    zentotest::TempDir dir;
    std::filesystem::path record = dir / "opened.txt";
    // The folder goes in front so that its xdg-open is found first; the rest of PATH stays for the
    // other programs.
    zentotest::ScopedEnvironment path{{{"PATH", (dir / "bin").string() + ":" + std::getenv("PATH")}}};

    RecordingOpener() {
        // Appending keeps earlier addresses, and the quoted "$1" writes an address with "&" or
        // spaces as one line.
        zentotest::writeFile(dir / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + record.string() + "\"\n");
        std::filesystem::permissions(dir / "bin/xdg-open", std::filesystem::perms::owner_all);
    }

    std::string waitForLines(std::size_t count) const {
        // The script runs as its own process, so the record may appear late. This looks up to 200
        // times at 50 ms, about 10 s, and counts line ends so that a half-written address is not
        // returned.
        for (int i = 0; i < 200; ++i) {
            if (std::filesystem::exists(record)) {
                const auto text = zentotest::readFile(record);
                if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= count) {
                    return text;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "<nothing opened>";
    }
};

} // namespace

TEST_F(FeedbackEnvironment, OpenInBrowserHandsOnlyWebAddressesToTheDesktop) {
    RecordingOpener opener;
    zentotest::writeFile(home / "page.html", "<html></html>");
    ZentoFeedbackService::openInBrowser("App", {"1.0", "1"}, ZentoFeedbackKind::bug, ZentoLanguage::en,
                                        "file://" + home.path().string());
    ZentoFeedbackService::openInBrowser("App", {"1.0", "1"}, ZentoFeedbackKind::bug, ZentoLanguage::en,
                                        "http://127.0.0.1:9");
    const std::string opened = opener.waitForLines(1);
    EXPECT_TRUE(opened.starts_with("http://127.0.0.1:9/en/feedback?type=bug&source=desktop_app&os=Linux%20"))
        << opened;
    // Waits on after the first line, since a second xdg-open could still be starting; the
    // unchanged record then shows that the file address was not handed over.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(zentotest::readFile(opener.record), opened);
}
