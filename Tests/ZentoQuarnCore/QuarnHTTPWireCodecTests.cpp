#include "ZentoQuarnCore/Engine/QuarnHTTPWireCodec.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

using platform::Bytes;
using platform::bytesFromString;
using platform::stringFromBytes;
using zentoquarn::QuarnHTTPHeaders;
using zentoquarn::QuarnHTTPRequest;
using HTTPCodec = zentoquarn::QuarnHTTPWireCodec;
using Decision = HTTPCodec::IncompleteHeaderDecision;

namespace {

HTTPCodec::ParseOutcome parse(const std::string& text) {
    return HTTPCodec::parseRequest(bytesFromString(text));
}

const HTTPCodec::Complete& completeOf(const HTTPCodec::ParseOutcome& outcome) {
    static const HTTPCodec::Complete none;
    const auto* complete = std::get_if<HTTPCodec::Complete>(&outcome);
    EXPECT_NE(complete, nullptr) << "request was not complete";
    return complete ? *complete : none;
}

QuarnHTTPRequest requestWithHeaders(std::string version, QuarnHTTPHeaders headers) {
    QuarnHTTPRequest request;
    request.method = "GET";
    request.target = "/";
    request.version = std::move(version);
    request.headers = std::move(headers);
    return request;
}

} // namespace

TEST(HTTPParse, MinimalRequest) {
    const auto outcome = parse("GET /\r\n\r\n");
    const auto& complete = completeOf(outcome);
    EXPECT_EQ(complete.request.method, "GET");
    EXPECT_EQ(complete.request.target, "/");
    EXPECT_EQ(complete.request.version, "HTTP/1.1");
    EXPECT_TRUE(complete.request.headers.empty());
    EXPECT_TRUE(complete.request.body.empty());
    EXPECT_EQ(complete.consumedBytes, 9u);
}

TEST(HTTPParse, RequestLineAndHeaderShapes) {
    struct Case {
        std::string text;
        std::string method, target, version;
        QuarnHTTPHeaders headers;
    };
    const std::vector<Case> cases = {
        {"get /a?b=1 HTTP/1.0\r\n\r\n", "GET", "/a?b=1", "HTTP/1.0", {}},
        {"GET / \r\n\r\n", "GET", "/", "HTTP/1.1", {}},                    // nothing after the space: default version
        {"GET / HTTP/1.1\r\nHost:  shop.test \r\n\r\n", "GET", "/", "HTTP/1.1", {{"Host", "shop.test"}}},
        {"GET / HTTP/1.1\r\nX-A: 1\r\nx-a: 2\r\nX-Time: 10:20:30\r\n\r\n", "GET", "/", "HTTP/1.1",
         {{"X-A", "1"}, {"x-a", "2"}, {"X-Time", "10:20:30"}}},
        // Unicode space separators are trimmed like blanks; bytes that are not
        // UTF-8 are read as ISO Latin-1.
        {"GET / HTTP/1.1\r\nX-Name:\u00A0caf\u00E9\u3000\r\n\r\n", "GET", "/", "HTTP/1.1", {{"X-Name", "caf\u00E9"}}},
        {"GET / HTTP/1.1\r\nX-Name: caf\xE9\r\n\r\n", "GET", "/", "HTTP/1.1", {{"X-Name", "caf\u00E9"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto outcome = parse(c.text);
        const auto& request = completeOf(outcome).request;
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.version, c.version);
        EXPECT_EQ(request.headers, c.headers);
    }
}

TEST(HTTPParse, InvalidAndIncompleteInputs) {
    struct Case {
        std::string text;
        HTTPCodec::ParseOutcome expected;
    };
    const std::vector<Case> cases = {
        {"", HTTPCodec::Incomplete{}},
        {"GET / HTTP/1.1\r\nHost: a\r\n", HTTPCodec::Incomplete{}},
        {"\r\n\r\n", HTTPCodec::Invalid{"Empty request line"}},
        {"\r\nGET / HTTP/1.1\r\n\r\n", HTTPCodec::Invalid{"Empty request line"}},
        {"GET\r\n\r\n", HTTPCodec::Invalid{"Malformed request line"}},
        {"   GET   \r\n\r\n", HTTPCodec::Invalid{"Malformed request line"}},
        {"  POST   /x  HTTP/1.1\r\n\r\n", HTTPCodec::Invalid{"Malformed HTTP version"}},
        {"GET / HTTP/3\r\n\r\n", HTTPCodec::Invalid{"Malformed HTTP version"}},
        {"GET / HTTP/2.0\r\n\r\n", HTTPCodec::Invalid{"Only HTTP/1.0 and HTTP/1.1 are served"}},
        {"POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabc", HTTPCodec::Incomplete{}},
        {std::string(65536, 'a'), HTTPCodec::Incomplete{}},
        {std::string(65537, 'a'), HTTPCodec::Invalid{"HTTP headers too large"}},
        // A bare CR or LF, or a NUL, in a header would end or cut the line at
        // the next hop and smuggle a header past the forwarding rules.
        {"GET / HTTP/1.1\r\nX-A: a\nX-Forwarded-Host: evil\r\n\r\n",
         HTTPCodec::Invalid{"Invalid character in header field"}},
        {"GET / HTTP/1.1\r\nX-A: a\rTransfer-Encoding: chunked\r\n\r\n",
         HTTPCodec::Invalid{"Invalid character in header field"}},
        {std::string("GET / HTTP/1.1\r\nX-A: a\0b\r\n\r\n", 28), HTTPCodec::Invalid{"Invalid character in header field"}},
        {"GET / HTTP/1.1\r\nX-\nA: a\r\n\r\n", HTTPCodec::Invalid{"Invalid character in header field"}},
        {"GET / HTTP/1.1\r\nno colon\nhere\r\n\r\n", HTTPCodec::Invalid{"Invalid character in header field"}},
        {"POST / HTTP/1.1\r\nX-A: a\nb\r\nContent-Length: 5\r\n\r\n",
         HTTPCodec::Invalid{"Invalid character in header field"}},
        {"GET / HTTP/1.1\r\nno colon here\r\n\r\n", HTTPCodec::Invalid{"Invalid header field name"}},
        {"GET /a\nX-Injected: 1 HTTP/1.1\r\n\r\n", HTTPCodec::Invalid{"Invalid character in request line"}},
        {"GET /a\rX-Injected: 1 HTTP/1.1\r\n\r\n", HTTPCodec::Invalid{"Invalid character in request line"}},
        // A head of bare-LF lines is refused at its first line end, not waited on.
        {"GET / HTTP/1.1\nHost: a\n", HTTPCodec::Invalid{"Invalid character in request line"}},
        // A body whose end could be read two ways is refused, never guessed at.
        {"POST / HTTP/1.1\r\nContent-Length: 1\r\ncontent-length: 4\r\n\r\nabcd",
         HTTPCodec::Invalid{"Conflicting Content-Length"}},
        {"POST / HTTP/1.1\r\nContent-Length: abc\r\n\r\nGET /smuggled HTTP/1.1\r\n\r\n",
         HTTPCodec::Invalid{"Invalid Content-Length"}},
        {"POST / HTTP/1.1\r\nContent-Length: +2\r\n\r\nab", HTTPCodec::Invalid{"Invalid Content-Length"}},
        {"POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\nab", HTTPCodec::Invalid{"Invalid Content-Length"}},
        {"POST / HTTP/1.1\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
         HTTPCodec::Invalid{"Content-Length with Transfer-Encoding"}},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", HTTPCodec::Invalid{"Unsupported Transfer-Encoding"}},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n",
         HTTPCodec::Invalid{"Unsupported Transfer-Encoding"}},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nWiki\r\n0\r\n\r\n",
         HTTPCodec::Invalid{"Invalid chunk size"}},
        {"GET / HTTP/1.1\r\nX-A: a\r\n b\r\n\r\n", HTTPCodec::Invalid{"Obsolete line folding"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(parse(c.text), c.expected);
    }
}

TEST(HTTPParse, LongHeadIsAcceptedOnceTerminated) {
    const std::string text = "GET / HTTP/1.1\r\nX-Big: " + std::string(70000, 'v') + "\r\n\r\n";
    EXPECT_EQ(completeOf(parse(text)).consumedBytes, text.size());
}

TEST(HTTPParse, ContentLengthBodies) {
    struct Case {
        std::string text;
        std::string body;
        std::size_t unconsumed; // bytes left for the next request
    };
    const std::vector<Case> cases = {
        {"POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET", "abc", 3},  // the rest is the next request
        {"POST / HTTP/1.1\r\nContent-Length: 4\r\ncontent-length: 4\r\n\r\nabcd", "abcd", 0},  // repeated, equal
        {"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "", 0},
        {"POST / HTTP/1.1\r\nContent-Length: 007\r\n\r\nabcdefg", "abcdefg", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto outcome = parse(c.text);
        const auto& complete = completeOf(outcome);
        EXPECT_EQ(stringFromBytes(complete.request.body), c.body);
        EXPECT_EQ(complete.consumedBytes, c.text.size() - c.unconsumed);
    }
    // A length near the largest integer waits for bytes instead of overflowing.
    EXPECT_EQ(parse("POST / HTTP/1.1\r\nContent-Length: 9223372036854775807\r\n\r\nab"), HTTPCodec::ParseOutcome{HTTPCodec::Incomplete{}});
}

TEST(HTTPParse, ChunkedBodies) {
    const std::string head = "POST /u HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case {
        std::string head;
        std::string chunks;
        std::optional<std::string> body; // absent: incomplete
        std::size_t trailing = 0;        // bytes after the body that are not consumed
    };
    const std::string upperHead = "POST / HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n";
    const std::vector<Case> cases = {
        {head, "4;name=v\r\nWiki\r\n0\r\n\r\n", "Wiki"},
        {head, "4\r\nWiki\r\n5\r\npedia\r\nA\r\n0123456789\r\n0\r\n\r\nNEXT", "Wikipedia0123456789", 4},
        {head, "a\r\n0123456789\r\n0\r\n\r\n", "0123456789"},
        {upperHead, "2\r\nok\r\n0\r\n\r\n", "ok"},
        {head, " 4 ;x\r\nWiki\r\n0\r\n\r\n", "Wiki"},
        {head, "4\r\nWiki\r\n0\r\nX-Trailer: 1\r\n\r\n", "Wiki"},
        {head, "4\r\nWiki\r\n0\r\nX-Trailer: 1\r\n", std::nullopt}, // trailer not finished
        {head, "4\r\nWik", std::nullopt},
        {head, "4\r\nWiki\r", std::nullopt},
        {head, "7fffffffffffffff\r\nabc", std::nullopt},
        {head, "4\r\nWiki\r\n0\r\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunks);
        const std::string text = c.head + c.chunks;
        const auto outcome = parse(text);
        if (!c.body) {
            EXPECT_EQ(outcome, HTTPCodec::ParseOutcome{HTTPCodec::Incomplete{}});
            continue;
        }
        const auto& complete = completeOf(outcome);
        EXPECT_EQ(stringFromBytes(complete.request.body), *c.body);
        EXPECT_EQ(complete.consumedBytes, text.size() - c.trailing);
        // Trailer lines never become headers.
        EXPECT_FALSE(complete.request.headerValue("X-Trailer"));
    }
}

TEST(HTTPParse, PipelinedRequestsParseOneAfterTheOther) {
    Bytes buffer = bytesFromString("GET /1 HTTP/1.1\r\n\r\nGET /2 HTTP/1.1\r\n\r\n");
    const auto first = completeOf(HTTPCodec::parseRequest(buffer));
    EXPECT_EQ(first.request.target, "/1");
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(first.consumedBytes));
    EXPECT_EQ(completeOf(HTTPCodec::parseRequest(buffer)).request.target, "/2");
}

TEST(HTTPParse, InspectIncompleteHeaders) {
    struct Case {
        std::string text;
        std::optional<Decision> expected;
    };
    const std::vector<Case> cases = {
        {"POST / HTTP/1.1\r\nExpect: 100-Continue\r\nContent-Length: 1000\r\n\r\n", Decision::expect100Continue},
        {"POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 1001\r\n\r\n", Decision::payloadTooLarge},
        {"POST / HTTP/1.1\r\nContent-Length: 1001\r\nExpect: 100-continue\r\n\r\n", Decision::payloadTooLarge},
        {"POST / HTTP/1.1\r\nCONTENT-LENGTH: 5000\r\n\r\n", Decision::payloadTooLarge},
        {"POST / HTTP/1.1\r\nContent-Length: 1000\r\n\r\n", std::nullopt},
        {"POST / HTTP/1.1\r\nContent-Length: huge\r\n\r\n", std::nullopt},
        {"POST / HTTP/1.1\r\nExpect: 100-continue\r\n", std::nullopt}, // head not complete
        {"POST / HTTP/1.1\r\n\r\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HTTPCodec::inspectIncompleteHeaders(bytesFromString(c.text), 1000), c.expected);
    }
}

TEST(HTTPRequest, Views) {
    struct HostCase {
        std::string host;
        std::string expected;
    };
    for (const auto& c : std::vector<HostCase>{{"Shop.TEST:8080", "shop.test"},
                                               {"[::1]:8443", "::1"},
                                               {"[::1", "[::1"},
                                               {"  blog.test \t", "blog.test"},
                                               {"", ""}}) {
        EXPECT_EQ(requestWithHeaders("HTTP/1.1", {{"host", c.host}}).hostWithoutPort(), c.expected) << c.host;
    }
    EXPECT_EQ(requestWithHeaders("HTTP/1.1", {}).hostWithoutPort(), "");

    QuarnHTTPRequest request;
    request.target = "/a/b?c=1#f";
    EXPECT_EQ(request.pathOnly(), "/a/b");
    request.target = "/a#f";
    EXPECT_EQ(request.pathOnly(), "/a#f");

    EXPECT_TRUE(requestWithHeaders("HTTP/1.1", {{"Upgrade", "WebSocket"}, {"Connection", "keep-alive, Upgrade"}})
                    .isWebSocketUpgrade());
    EXPECT_FALSE(requestWithHeaders("HTTP/1.1", {{"Upgrade", "websocket"}}).isWebSocketUpgrade());
    EXPECT_EQ(requestWithHeaders("HTTP/1.1", {{"A", "1"}, {"a", "2"}}).headerValue("A"), "1");
}

TEST(HTTPRequest, KeepAlive) {
    struct Case {
        std::string version;
        std::optional<std::string> connection;
        bool expected;
    };
    for (const auto& c : std::vector<Case>{{"HTTP/1.0", std::nullopt, false},
                                           {"http/1.0", "Keep-Alive", true},
                                           {"HTTP/1.1", std::nullopt, true},
                                           {"HTTP/1.1", "Close", false},
                                           {"HTTP/2", "keep-alive", true},
                                           // Values and versions past ASCII fold as Unicode text.
                                           {"HTTP/1.1", "\u0130close", false},
                                           {"HTTP/1.0\u00E9", std::nullopt, false},
                                           {"HTTP/1.\u00E9", std::nullopt, true}}) {
        QuarnHTTPHeaders headers;
        if (c.connection) {
            headers.emplace_back("Connection", *c.connection);
        }
        EXPECT_EQ(requestWithHeaders(c.version, headers).wantsKeepAlive(), c.expected) << c.version;
    }
}

// Header names match ignoring case: ASCII letters only among ASCII bytes
// (never "@" for "`", which differ by the same bit), Unicode folding as soon
// as a byte is not ASCII, even where it changes the length (the Kelvin sign).
TEST(HTTPRequest, HeaderNamesMatchIgnoringCase) {
    struct Case {
        std::string a;
        std::string b;
        bool equal;
    };
    for (const auto& c : std::vector<Case>{{"Content-Length", "content-LENGTH", true},
                                           {"Host", "Hosts", false},
                                           {"Host", "Hose", false},
                                           {"X-1_~", "x-1_~", true},
                                           {"X@", "x`", false},
                                           {"X[", "x{", false},
                                           {"", "", true},
                                           {"", "a", false},
                                           {"X-Caf\xC3\xA9", "x-caf\xC3\xA9", true},
                                           {"X-Caf\xC3\xA9", "X-Cafe", false},
                                           {"\xC3\x84-Tag", "\xC3\xA4-tag", true},
                                           {"\xE2\x84\xAA-Tag", "k-tag", true},
                                           {"\xE2\x84\xAA-Tag", "x-tag", false}}) {
        EXPECT_EQ(QuarnHTTPRequest::namesEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(QuarnHTTPRequest::namesEqual(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

TEST(HTTPRequest, EqualityIgnoresHeaders) {
    EXPECT_EQ(requestWithHeaders("HTTP/1.1", {{"A", "1"}}), requestWithHeaders("HTTP/1.1", {}));
    EXPECT_NE(requestWithHeaders("HTTP/1.1", {}), requestWithHeaders("HTTP/1.0", {}));
}

TEST(HTTPSerialize, ResponseHeadsByteForByte) {
    struct Case {
        std::string name;
        QuarnHTTPHeaders headers;
        std::optional<std::size_t> length;
        bool keepAlive;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"keep-alive with length", {{"Content-Type", "text/plain"}}, 5, true,
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nConnection: keep-alive\r\n"
         "Keep-Alive: timeout=15, max=100\r\nServer: ZentoQuarn/1.0\r\n\r\n"},
        {"close without length", {}, std::nullopt, false,
         "HTTP/1.1 200 OK\r\nConnection: close\r\nServer: ZentoQuarn/1.0\r\n\r\n"},
        {"caller's own connection, length and server", {{"connection", "upgrade"}, {"content-length", "9"}, {"Server", "x"}},
         5, true,
         "HTTP/1.1 200 OK\r\nconnection: upgrade\r\ncontent-length: 9\r\nServer: x\r\nServer: ZentoQuarn/1.0\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stringFromBytes(HTTPCodec::serializeResponseHeaders(200, "OK", c.headers, c.length, c.keepAlive)), c.expected);
    }
    EXPECT_EQ(stringFromBytes(HTTPCodec::serializeResponse(413, "Payload Too Large", {}, bytesFromString("too big"), false)),
              "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 7\r\nConnection: close\r\nServer: ZentoQuarn/1.0\r\n\r\n"
              "too big");
}

TEST(HTTPMime, Lookups) {
    struct Case {
        std::string extension;
        std::string type;
    };
    for (const auto& c : std::vector<Case>{{"JPG", "image/jpeg"},
                                           {"", "application/octet-stream"},
                                           {"html", "text/html; charset=utf-8"},
                                           {"Mjs", "application/javascript; charset=utf-8"},
                                           {"map", "application/json; charset=utf-8"},
                                           {"webmanifest", "application/manifest+json; charset=utf-8"},
                                           {"svg", "image/svg+xml"},
                                           {"woff2", "font/woff2"},
                                           {"log", "text/plain; charset=utf-8"},
                                           {"mp3", "audio/mpeg"},
                                           {"php", "application/octet-stream"}}) {
        EXPECT_EQ(HTTPCodec::mimeType(c.extension), c.type) << c.extension;
    }
}

// RFC 9110 section 5.6.7: the preferred form and the two obsolete ones every
// recipient reads, as seconds since 1970; a two-digit year is the latest one
// not more than 50 years ahead. Anything else, and days the calendar lacks
// or whose day name is wrong, is no date.
TEST(HTTPDate, TheThreeFormsAndNothingElse) {
    struct Case {
        const char* text;
        int currentYear;
        std::optional<std::int64_t> seconds;
    };
    for (const Case& c : std::vector<Case>{
             {"Sun, 06 Nov 1994 08:49:37 GMT", 2026, 784111777},
             {"Sunday, 06-Nov-94 08:49:37 GMT", 2026, 784111777},
             {"Sun Nov  6 08:49:37 1994", 2026, 784111777},
             {"Sun Nov 06 08:49:37 1994", 2026, 784111777},
             {"Thu, 01 Jan 1970 00:01:39 GMT", 2026, 99},
             {"Wednesday, 01-Jan-70 00:00:00 GMT", 2026, 3155760000},
             {"Thursday, 01-Jan-70 00:00:00 GMT", 2019, 0},
             {"Thu, 29 Feb 2024 23:59:59 GMT", 2026, 1709251199},
             {"Wed, 29 Feb 2023 23:59:59 GMT", 2026, std::nullopt},
             {"Sun, 06 Nov 1994 08:49:37 UTC", 2026, std::nullopt},
             {"Sun, 6 Nov 1994 08:49:37 GMT", 2026, std::nullopt},
             {"Mon, 06 Nov 1994 08:49:37 GMT", 2026, std::nullopt},
             {"Sun, 31 Nov 1994 08:49:37 GMT", 2026, std::nullopt},
             {"Sun, 06 Nov 1994 24:00:00 GMT", 2026, std::nullopt},
             {"Sun, 06 Nov 1994 08:49:37 GMT x", 2026, std::nullopt},
             {"Sun, 06 Nov +994 08:49:37 GMT", 2026, std::nullopt},
             {"Sun, 06 Nov 1994 08:49:37", 2026, std::nullopt},
             {"\"10-99\"", 2026, std::nullopt},
             {"", 2026, std::nullopt},
         }) {
        EXPECT_EQ(HTTPCodec::parseHTTPDate(c.text, c.currentYear), c.seconds) << c.text << " in " << c.currentYear;
    }
}
