#include "ZentoQuarnCore/Engine/QuarnHTTPRequestParser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::bytesFromString;
using platform::stringFromBytes;
using Parser = zentoquarn::QuarnHTTPRequestParser;
using State = Parser::State;

namespace {

struct Fed {
    State state;
    std::size_t taken = 0;
    std::string method, target, body, error;
    std::size_t headers = 0;
};

// Feeds `text` in pieces cut at `cuts` (ascending offsets), as a connection
// would deliver it, until the parser stops taking bytes.
Fed feedInPieces(const std::string& text, const std::vector<std::size_t>& cuts, std::uint64_t maxBody = UINT64_MAX) {
    Parser parser(maxBody);
    const platform::Bytes bytes = bytesFromString(text);
    std::size_t from = 0;
    std::size_t taken = 0;
    std::vector<std::size_t> ends = cuts;
    ends.push_back(bytes.size());
    for (const std::size_t to : ends) {
        if (to <= from) continue;
        const std::size_t n = parser.feed(std::span<const std::uint8_t>(bytes).subspan(from, to - from));
        taken += n;
        if (n < to - from) break; // the request ended inside this piece
        from = to;
    }
    const auto& request = parser.request();
    return {parser.state(), taken,         request.method, request.target, stringFromBytes(request.body),
            parser.error(), request.headers.size()};
}

} // namespace

// However a request is cut into reads, it parses to the same request and
// takes the same bytes: every single cut, and one byte at a time.
TEST(HTTPRequestParser, EveryCutGivesTheSameRequest) {
    const std::vector<std::string> requests = {
        "GET /a?b=1 HTTP/1.1\r\nHost: shop.test\r\nAccept: */*\r\n\r\nGET /next HTTP/1.1\r\n\r\n",
        "POST /form HTTP/1.1\r\nHost: shop.test\r\nContent-Length: 11\r\n\r\nhello world",
        "POST /u HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4;name=v\r\nWiki\r\n5 \t;x\r\npedia\r\n0\r\n\r\nNEXT",
        "POST /u HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\n0\r\nX-Trailer: 1\r\n\r\n",
    };
    for (const auto& text : requests) {
        SCOPED_TRACE(text);
        const Fed whole = feedInPieces(text, {});
        ASSERT_EQ(whole.state, State::done);
        for (std::size_t cut = 1; cut < text.size(); ++cut) {
            const Fed split = feedInPieces(text, {cut});
            EXPECT_EQ(split.state, State::done) << "cut at " << cut;
            EXPECT_EQ(split.taken, whole.taken) << "cut at " << cut;
            EXPECT_EQ(split.body, whole.body) << "cut at " << cut;
            EXPECT_EQ(split.target, whole.target) << "cut at " << cut;
            EXPECT_EQ(split.headers, whole.headers) << "cut at " << cut;
        }
        std::vector<std::size_t> everyByte;
        for (std::size_t i = 1; i < text.size(); ++i) everyByte.push_back(i);
        const Fed bytewise = feedInPieces(text, everyByte);
        EXPECT_EQ(bytewise.taken, whole.taken);
        EXPECT_EQ(bytewise.body, whole.body);
    }
    EXPECT_EQ(feedInPieces(requests[2], {}).body, "Wikipedia");
    EXPECT_EQ(feedInPieces(requests[2], {}).taken, requests[2].size() - 4);
}

// Framing that two peers could read differently is refused at once, at every cut.
TEST(HTTPRequestParser, AmbiguousFramingIsInvalid) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string chunkedHead = "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::vector<Case> cases = {
        {"POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
         "Content-Length with Transfer-Encoding"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n",
         "Content-Length with Transfer-Encoding"},
        {"POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n", "Conflicting Content-Length"},
        {"POST / HTTP/1.1\r\nContent-Length: abc\r\n\r\n", "Invalid Content-Length"},
        {"POST / HTTP/1.1\r\nContent-Length: 0x10\r\n\r\n", "Invalid Content-Length"},
        {"POST / HTTP/1.1\r\nContent-Length: 3, 3\r\n\r\n", "Invalid Content-Length"},
        {"POST / HTTP/1.1\r\nContent-Length: \r\n\r\n", "Invalid Content-Length"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", "Unsupported Transfer-Encoding"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", "Unsupported Transfer-Encoding"},
        {"GET / HTTP/1.1\r\nHost: a\r\n\tb\r\n\r\n", "Obsolete line folding"},
        {chunkedHead + "zz\r\n", "Invalid chunk size"},
        {chunkedHead + "-4\r\nWiki\r\n", "Invalid chunk size"},
        {chunkedHead + "+4\r\nWiki\r\n", "Invalid chunk size"},
        {chunkedHead + "\r\n", "Invalid chunk size"},
        {chunkedHead + ";x\r\n", "Invalid chunk size"},
        {chunkedHead + "4\nWiki\r\n", "Invalid chunk size"},
        {chunkedHead + "ffffffffffffffffffff\r\n", "Invalid chunk size"},
        {chunkedHead + "4\r\nWiki\r\nq\r\n", "Invalid chunk size"},
        // After the size only an extension may follow (blanks before its ";"
        // allowed), or the line end; a peer that read "5 x" otherwise would
        // frame a different body.
        {chunkedHead + "5 \r\nhello\r\n", "Invalid chunk size"},
        {chunkedHead + "5 x\r\nhello\r\n", "Invalid chunk size"},
        {chunkedHead + "5\t\r\nhello\r\n", "Invalid chunk size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        for (std::size_t cut = 0; cut < c.text.size(); ++cut) {
            const Fed fed = feedInPieces(c.text, {cut});
            EXPECT_EQ(fed.state, State::invalid) << "cut at " << cut;
            EXPECT_EQ(fed.error, c.error) << "cut at " << cut;
        }
    }
    // The same length twice says one thing, and is read.
    EXPECT_EQ(feedInPieces("POST / HTTP/1.1\r\nContent-Length: 2\r\ncontent-length: 2\r\n\r\nok", {}).body, "ok");
}

TEST(HTTPRequestParser, HeadAndBodyLimits) {
    // An unfinished head is refused once it passes the limit in one feed,
    // whatever the reads were; a finished head of any length is read.
    EXPECT_EQ(feedInPieces(std::string(65'536, 'a'), {}).state, State::head);
    const Fed tooLong = feedInPieces(std::string(65'537, 'a'), {40'000});
    EXPECT_EQ(tooLong.state, State::invalid);
    EXPECT_EQ(tooLong.error, "HTTP headers too large");
    const std::string longHead = "GET / HTTP/1.1\r\nX-Big: " + std::string(70'000, 'v') + "\r\n\r\n";
    EXPECT_EQ(feedInPieces(longHead, {}).state, State::done);

    // A declared body over the limit is refused when the head completes,
    // before any body byte; exactly the limit is read.
    EXPECT_EQ(feedInPieces("POST / HTTP/1.1\r\nContent-Length: 11\r\n\r\n", {}, 10).state, State::payloadTooLarge);
    EXPECT_EQ(feedInPieces("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123456789", {}, 10).state, State::done);
    EXPECT_EQ(feedInPieces("POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", {}, 10).state,
              State::payloadTooLarge);
    // Chunks count together against the limit, refused at the size line.
    const std::string chunked = "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n6\r\n012345\r\n";
    EXPECT_EQ(feedInPieces(chunked + "4\r\n0123\r\n0\r\n\r\n", {}, 10).state, State::done);
    EXPECT_EQ(feedInPieces(chunked + "5\r\n", {}, 10).state, State::payloadTooLarge);
}

// Between requests a connection holds nothing the budget does not count:
// neither the head's buffer nor the body's room outlives its request.
TEST(HTTPRequestParser, NothingIsKeptBetweenRequests) {
    Parser parser(1 << 20);
    const std::string head = "POST /upload HTTP/1.1\r\nHost: shop.test\r\nX-Pad: " + std::string(2000, 'a') +
                             "\r\nContent-Length: 5\r\n\r\nhello";
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
    ASSERT_EQ(parser.feed(bytes), head.size());
    ASSERT_EQ(parser.state(), State::done);
    EXPECT_GE(parser.bufferRoom(), 2000u);
    (void)parser.takeRequest();
    parser.reset();
    EXPECT_EQ(parser.heldBytes(), 0u);
    EXPECT_LE(parser.bufferRoom(), 2 * std::string().capacity()) << "room kept for the next request";
}

TEST(HTTPRequestParser, HeadDecisionsAndReuse) {
    Parser parser(100);
    const platform::Bytes head = bytesFromString("POST / HTTP/1.1\r\nExpect: 100-Continue\r\nContent-Length: 5\r\n\r\nab");
    EXPECT_EQ(parser.feed(head), head.size());
    EXPECT_EQ(parser.state(), State::body);
    EXPECT_TRUE(parser.headComplete());
    EXPECT_TRUE(parser.expectsContinue());
    EXPECT_EQ(parser.consumedBytes(), head.size());

    // A finished request takes no more bytes; after a reset the next one is read.
    const platform::Bytes rest = bytesFromString("cdeGET /2 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(parser.feed(rest), 3u);
    EXPECT_EQ(parser.state(), State::done);
    EXPECT_EQ(stringFromBytes(parser.takeRequest().body), "abcde");
    EXPECT_EQ(parser.feed(std::span<const std::uint8_t>(rest).subspan(3)), 0u);
    parser.reset();
    EXPECT_EQ(parser.feed(std::span<const std::uint8_t>(rest).subspan(3)), rest.size() - 3);
    EXPECT_EQ(parser.state(), State::done);
    EXPECT_EQ(parser.request().target, "/2");
    EXPECT_FALSE(parser.expectsContinue());

    // HTTP/1.0 knows no interim reply: its expectation is ignored.
    Parser older(100);
    older.feed(bytesFromString("POST / HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n"));
    EXPECT_EQ(older.state(), State::body);
    EXPECT_FALSE(older.expectsContinue());
}

// RFC 9112's rules for a request head, each decided as soon as the head is
// in, at every cut: what is refused (and why), and what a server must refuse
// although the framing reads (the Host rule).
TEST(HTTPRequestParser, HeadSyntaxFollowsRFC9112) {
    struct Case {
        std::string text;
        State state;
        std::string error;     // for an invalid request
        std::string hostError; // for a head that reads
        bool versionNotSupported = false;
    };
    const std::string host = "Host: shop.test\r\n";
    const std::vector<Case> cases = {
        // A line ends at CR LF only: a bare LF is refused as it arrives, and so is a bare CR.
        {"GET /lf HTTP/1.1\nHost: shop.test\n", State::invalid, "Invalid character in request line", ""},
        {"GET /mixed HTTP/1.1\r\nHost: shop.test\n", State::invalid, "Invalid character in header field", ""},
        {"GET / HTTP/1.1\r\nHost: shop.test\r\n\n", State::invalid, "Invalid character in header field", ""},
        {"GET / HTTP/1.1\r\nHost: shop.test\rX-Evil: 1\r\n\r\n", State::invalid, "Invalid character in header field", ""},
        // Names are tokens: no space before the colon, no empty name, a colon on every line.
        {"GET / HTTP/1.1\r\n" + host + "Content-Length : 5\r\n\r\nhello", State::invalid, "Invalid header field name", ""},
        {"GET / HTTP/1.1\r\n" + host + "X Name: 1\r\n\r\n", State::invalid, "Invalid header field name", ""},
        {"GET / HTTP/1.1\r\n" + host + ": empty\r\n\r\n", State::invalid, "Invalid header field name", ""},
        {"GET / HTTP/1.1\r\n" + host + "NoColon\r\n\r\n", State::invalid, "Invalid header field name", ""},
        // Values hold no control bytes but tabs.
        {"GET / HTTP/1.1\r\n" + host + "X-Del: a\x7F" "b\r\n\r\n", State::invalid, "Invalid character in header field", ""},
        {"GET / HTTP/1.1\r\n" + host + "X-Bell: a\x07" "b\r\n\r\n", State::invalid, "Invalid character in header field", ""},
        {"GET / HTTP/1.1\r\n" + host + "X-Tab: a\tb\r\n\r\n", State::done, "", ""},
        {"GET /\x01 HTTP/1.1\r\n" + host + "\r\n", State::invalid, "Invalid character in request line", ""},
        // Versions: HTTP/1.x is read, another major version is not served, anything else is malformed.
        {"GET / HTTP/1.0\r\n\r\n", State::done, "", ""},
        {"GET / HTTP/2.0\r\n" + host + "\r\n", State::invalid, "Only HTTP/1.0 and HTTP/1.1 are served", "", true},
        {"GET / HTTP/1.1x\r\n" + host + "\r\n", State::invalid, "Malformed HTTP version", ""},
        {"GET / http/1.1\r\n" + host + "\r\n", State::invalid, "Malformed HTTP version", ""},
        {"GET / HTTP/1.1 \r\n" + host + "\r\n", State::invalid, "Malformed HTTP version", ""},
        // Exactly one Host in HTTP/1.1; HTTP/1.0 may go without.
        {"GET / HTTP/1.1\r\n\r\n", State::done, "", "Missing Host header"},
        {"GET / HTTP/1.1\r\n" + host + "host: other.test\r\n\r\n", State::done, "", "More than one Host header"},
        {"GET / HTTP/1.0\r\n" + host + "Host: other.test\r\n\r\n", State::done, "", "More than one Host header"},
        // Chunk data ends exactly at CR LF.
        {"POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n4\r\nWikiXY0\r\n\r\n", State::invalid,
         "Chunk data not followed by CRLF", ""},
        {"POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n4\r\nWiki\rX0\r\n\r\n", State::invalid,
         "Chunk data not followed by CRLF", ""},
        {"POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n4\r\nWiki\n0\r\n\r\n", State::invalid,
         "Chunk data not followed by CRLF", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        for (std::size_t cut = 0; cut < c.text.size(); ++cut) {
            Parser parser;
            const platform::Bytes bytes = bytesFromString(c.text);
            const std::size_t first = parser.feed(std::span<const std::uint8_t>(bytes).first(cut));
            if (first == cut) parser.feed(std::span<const std::uint8_t>(bytes).subspan(cut));
            ASSERT_EQ(parser.state(), c.state) << "cut at " << cut << ": " << parser.error();
            EXPECT_EQ(parser.error(), c.error) << "cut at " << cut;
            EXPECT_EQ(parser.hostError(), c.hostError) << "cut at " << cut;
            EXPECT_EQ(parser.versionNotSupported(), c.versionNotSupported) << "cut at " << cut;
        }
    }
}
