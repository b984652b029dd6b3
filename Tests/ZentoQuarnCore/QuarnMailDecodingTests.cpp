#include "ZentoQuarnCore/Engine/QuarnMailDecoding.hpp"

#include <gtest/gtest.h>

using zentoquarn::QuarnMailDecoding;
using Strings = std::vector<std::string>;

namespace {

struct DecodingCase {
    std::string input;
    std::string expected;
};

std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return out;
}

} // namespace

TEST(QuarnMailDecoding, QuotedPrintableDecodesEscapesAndJoinsSoftBreaks) {
    for (const DecodingCase& c : std::vector<DecodingCase>{
             {"caf=C3=A9 au lait", "café au lait"},
             {"a=3Db", "a=b"},
             {"long line =\nwraps here", "long line wraps here"},
             {"=ZZ stays, =4 too, end=", "=ZZ stays, =4 too, end="},
             {"trailing =4", "trailing =4"},
             {"lower =c3=a9", "lower é"},
             // Not UTF-8 once decoded: soft breaks go, escapes stay.
             {"caf=E9=\nx", "caf=E9x"},
         }) {
        EXPECT_EQ(QuarnMailDecoding::decodeQuotedPrintable(c.input), c.expected) << c.input;
    }
}

TEST(QuarnMailDecoding, TransferEncodingsDecodeOrPassThrough) {
    struct EncodingCase {
        std::string body;
        std::string encoding;
        std::string expected;
    };
    for (const EncodingCase& c : std::vector<EncodingCase>{
             {"SGVsbG8g\r\nV29ybGQ=", " Base64\n", "Hello World"},
             {"SGVs bG8=", "base64", "Hello"},
             {"SGVs\tbG8=", "base64", "SGVs\tbG8="},
             {"SGVsbG8", "base64", "SGVsbG8"},
             {"SGVsbG8=!", "base64", "SGVsbG8=!"},
             {"/w==", "base64", "/w=="}, // a lone 0xFF byte is not UTF-8
             {"", "base64", ""},
             {"a=3Db", "Quoted-Printable", "a=b"},
             {"a=3Db", "7bit", "a=3Db"},
             {"a=3Db", "", "a=3Db"},
             {"raw \xC3\xA9", "8bit", "raw \xC3\xA9"},
         }) {
        EXPECT_EQ(QuarnMailDecoding::decodeTransferEncoding(c.body, c.encoding), c.expected)
            << c.body << " / " << c.encoding;
    }
}

TEST(QuarnMailDecoding, EncodedWordsDecodeAndMalformedOnesPassThrough) {
    for (const DecodingCase& c : std::vector<DecodingCase>{
             {"plain subject", "plain subject"},
             {"=?UTF-8?B?SGVsbG8gV29ybGQ=?=", "Hello World"},
             {"=?utf-8?b?w6dhbGnFn21h?=", "çalişma"},
             {"=?UTF-8?Q?caf=C3=A9_au_lait?=", "café au lait"},
             {"=?ISO-8859-1?Q?caf=E9_au_lait?=", "caf=E9 au lait"},
             {"=?ISO-8859-1?B?Y2Fm6Q==?=", "=?ISO-8859-1?B?Y2Fm6Q==?="},
             {"Re: =?UTF-8?Q?a?= =?UTF-8?B?Yg==?= end", "Re: a b end"},
             {"=?UTF-8?B?not base64?=", "=?UTF-8?B?not base64?="},
             {"=?UTF-8?X?abc?=", "=?UTF-8?X?abc?="},
             {"=?UTF-8?Q?unterminated", "=?UTF-8?Q?unterminated"},
             {"=?UTF-8?Q?\?=", ""},
         }) {
        EXPECT_EQ(QuarnMailDecoding::decodeRFC2047(c.input), c.expected) << c.input;
    }
}

TEST(QuarnMailDecoding, HeadersAreUnfoldedLowerCasedAndTheLastValueWins) {
    // As handed in (LF) and as received (CR LF): the same headers.
    for (const std::string lineEnd : {"\n", "\r\n"}) {
        const std::string message = " orphan: kept" + lineEnd + "Subject: first" + lineEnd + "\tsecond  " + lineEnd +
                                    "X-Dup: one" + lineEnd + "x-dup:  two " + lineEnd + "no colon line" + lineEnd +
                                    lineEnd + "body" + lineEnd + lineEnd + "more";
        auto split = QuarnMailDecoding::splitHeadersAndBody(message);
        EXPECT_EQ(split.headers, (std::map<std::string, std::string>{
                                     {"orphan", "kept"}, {"subject", "first second"}, {"x-dup", "two"}}))
            << message;
        EXPECT_EQ(split.body, "body\n\nmore");
    }

    auto noBlank = QuarnMailDecoding::splitHeadersAndBody("Subject: x\nno blank line");
    EXPECT_TRUE(noBlank.headers.empty());
    EXPECT_EQ(noBlank.body, "Subject: x\nno blank line");
}

TEST(QuarnMailDecoding, BoundaryParameterIsReadQuotedOrBare) {
    struct BoundaryCase {
        std::string contentType;
        std::optional<std::string> expected;
    };
    for (const BoundaryCase& c : std::vector<BoundaryCase>{
             {"multipart/mixed; boundary=\"abc def\"; x=1", "abc def"},
             {"multipart/mixed; BOUNDARY=abc ; charset=x", "abc"},
             {"multipart/mixed; boundary=abc", "abc"},
             {"multipart/mixed; boundary=\"open", "open"},
             {"multipart/mixed; boundary=", ""},
             {"multipart/mixed", std::nullopt},
         }) {
        EXPECT_EQ(QuarnMailDecoding::extractBoundary(c.contentType), c.expected) << c.contentType;
    }
}

TEST(QuarnMailDecoding, StripsTagsAndCollapsesWhiteSpace) {
    EXPECT_EQ(QuarnMailDecoding::stripHTMLTags("<html><body>\n  <p class=\"x\">Hello&amp;\n<b>World</b></p>"
                                               "<style>p{}</style></body></html>  "),
              "Hello&amp; World p{}");
    EXPECT_EQ(QuarnMailDecoding::stripHTMLTags("a\u00A0\u2003 b"), "a b");
}

TEST(QuarnMailDecoding, OneTimeCodesPreferKeywordsAndSkipYears) {
    struct OTPCase {
        std::string text;
        Strings expected;
    };
    for (const OTPCase& c : std::vector<OTPCase>{
             {"Your code is 4821", {"4821"}},
             {"Your code is 2024", {}},
             {"Your CODE: 1999 or PIN 7312", {"7312"}},
             {"Doğrulama kodunuz: 903211", {"903211"}},
             {"Order 123456 shipped", {"123456"}},
             {"Order 1234567 and 12345 shipped", {}},
             {"Token 55555 and later 999999", {"55555"}},
             {"code 1111, code 2222, otp 3333, pin 4444, passcode 5555", {"1111", "2222", "3333", "4444"}},
             {"code 4242 then code 4242 again", {"4242"}},
             {"code 123456789", {}},
             {"Code 12345678", {"12345678"}},
             {"code 482 and pin 73", {}},
             // A letter or underscore against the digits joins them to a word.
             {"pin_4821, otp x4821 and 123456y", {}},
             {"Line 1.\nLine 22.\nLine 333.", {}},
             {"codeword is far away from the digits 123456", {"123456"}},
             // Letters of any script touching the digits make them part of a word.
             {"Code: é4821", {}},
             {"Order №ж123456 and 654321", {"654321"}},
         }) {
        EXPECT_EQ(QuarnMailDecoding::extractOTPs(c.text), c.expected) << c.text;
    }
    // Text is looked through eight bytes at a time: a code is found at every offset.
    for (std::size_t offset = 0; offset <= 17; ++offset) {
        const std::string padding(offset, 'x');
        EXPECT_EQ(QuarnMailDecoding::extractOTPs(padding + " code: 739201 " + padding), Strings{"739201"}) << offset;
        EXPECT_EQ(QuarnMailDecoding::extractOTPs(padding + " 739201"), Strings{"739201"}) << offset;
        EXPECT_EQ(QuarnMailDecoding::extractOTPs(padding + "y739201"), Strings{}) << offset;
        // A digit of a word just before: the scan goes on from it.
        EXPECT_EQ(QuarnMailDecoding::extractOTPs(padding + "x1 739201"), Strings{"739201"}) << offset;
    }
}

TEST(QuarnMailDecoding, LinksLoseTrailingPunctuationAndAreListedOnce) {
    EXPECT_EQ(QuarnMailDecoding::extractLinks("See https://a.test/x. Or (http://b.test/y) and "
                                              "<a href=\"https://a.test/x\">https://c.test/p?q=1;</a> "
                                              "ftp://no.test HTTPS://upper.test"),
              (Strings{"https://a.test/x", "http://b.test/y", "https://c.test/p?q=1"}));

    std::string many;
    for (int i = 0; i < 11; ++i) {
        many += "https://site.test/" + std::to_string(i) + " ";
    }
    Strings links = QuarnMailDecoding::extractLinks(many);
    ASSERT_EQ(links.size(), 10u);
    EXPECT_EQ(links.back(), "https://site.test/9");
}

TEST(QuarnMailDecoding, AngleAddressOrFirstWord) {
    for (const DecodingCase& c : std::vector<DecodingCase>{
             {"<dev@shop.test> SIZE=1200", "dev@shop.test"},
             {" < spaced@shop.test > ", "spaced@shop.test"},
             {"<>", ""},
             {"bare@shop.test  BODY=8BITMIME", "bare@shop.test"},
             {"> reversed <", ">"},
             {"   ", ""},
         }) {
        EXPECT_EQ(QuarnMailDecoding::extractAngleAddress(c.input), c.expected) << c.input;
    }
}

TEST(QuarnMailDecoding, PlainMessageTakesHeadersOverTheEnvelopeForSenderButNotRecipients) {
    const std::string source = crlf("From: =?UTF-8?Q?Caf=C3=A9?= <cafe@shop.test>\n"
                                    "To: A <a@x.test>, , b@x.test\n"
                                    "Subject: Your verification code\n"
                                    "\n"
                                    "Use 739201 at https://shop.test/verify?t=1.\n");
    auto email = QuarnMailDecoding::parseMIME(source, "bounce@shop.test", {"rcpt@x.test"});
    EXPECT_EQ(email.from, "Café <cafe@shop.test>");
    EXPECT_EQ(email.to, Strings{"rcpt@x.test"});
    EXPECT_EQ(email.subject, "Your verification code");
    EXPECT_EQ(email.textBody, "Use 739201 at https://shop.test/verify?t=1.\n");
    EXPECT_FALSE(email.htmlBody);
    EXPECT_EQ(email.rawSource, source);
    EXPECT_EQ(email.rawHeaders.at("to"), "A <a@x.test>, , b@x.test");
    EXPECT_EQ(email.detectedOTPs, Strings{"739201"});
    EXPECT_EQ(email.detectedLinks, Strings{"https://shop.test/verify?t=1"});
    EXPECT_FALSE(email.isRead);

    auto fromHeaders = QuarnMailDecoding::parseMIME(source, "", {});
    EXPECT_EQ(fromHeaders.to, (Strings{"A <a@x.test>", "b@x.test"}));
    EXPECT_NE(fromHeaders.id, email.id);
}

TEST(QuarnMailDecoding, MessageWithoutHeadersFallsBackToEnvelopeAndPlaceholders) {
    auto email = QuarnMailDecoding::parseMIME("just a line\r\nand another", "", {});
    EXPECT_EQ(email.from, QuarnMailDecoding::kUnknownSender);
    EXPECT_EQ(email.to, Strings{std::string(QuarnMailDecoding::kDeveloperMailbox)});
    EXPECT_EQ(email.subject, "(No Subject)");
    EXPECT_EQ(email.textBody, "just a line\nand another");
    EXPECT_TRUE(email.rawHeaders.empty());

    auto emptySubject = QuarnMailDecoding::parseMIME("Subject:\r\n\r\nbody 123456", "env@x.test", {});
    EXPECT_EQ(emptySubject.from, "env@x.test");
    EXPECT_EQ(emptySubject.subject, "(No Subject)");
    EXPECT_EQ(emptySubject.detectedOTPs, Strings{"123456"});
}

TEST(QuarnMailDecoding, MultipartWalkCollectsTextAndHTMLAndDropsApplicationParts) {
    const std::string source = crlf("Subject: =?UTF-8?B?w5ZkZW1l?=\n"
                                    "Content-Type: multipart/mixed; boundary=\"outer\"\n"
                                    "\n"
                                    "preamble\n"
                                    "--outer\n"
                                    "Content-Type: multipart/alternative; boundary=inner\n"
                                    "\n"
                                    "--inner\n"
                                    "Content-Type: text/plain; charset=utf-8\n"
                                    "Content-Transfer-Encoding: quoted-printable\n"
                                    "\n"
                                    "Merhaba =C3=A7i=\n"
                                    "=C3=A7ek\n"
                                    "\n"
                                    "--inner\n"
                                    "Content-Type: text/html; charset=utf-8\n"
                                    "Content-Transfer-Encoding: base64\n"
                                    "\n"
                                    "PHA+TWVyaGFiYTwvcD4=\n"
                                    "--inner--\n"
                                    "--outer\n"
                                    "Content-Type: application/pdf\n"
                                    "Content-Transfer-Encoding: base64\n"
                                    "\n"
                                    "JVBERi0xLjQK\n"
                                    "--outer\n"
                                    "Content-Type: text/calendar\n"
                                    "\n"
                                    "BEGIN:VCALENDAR\n"
                                    "--outer--\n"
                                    "epilogue\n");
    auto email = QuarnMailDecoding::parseMIME(source, "", {});
    EXPECT_EQ(email.subject, "Ödeme");
    EXPECT_EQ(email.textBody, "Merhaba çiçek\nBEGIN:VCALENDAR");
    EXPECT_EQ(email.htmlBody, "<p>Merhaba</p>");
}

TEST(QuarnMailDecoding, HTMLOnlyAndBoundaryLessMultiparts) {
    auto htmlOnly = QuarnMailDecoding::parseMIME(crlf("Content-Type: multipart/alternative; boundary=b\n\n"
                                                      "--b\nContent-Type: text/html\n\n"
                                                      "<p>Code <b>4821</b></p>\n--b--\n"),
                                                 "", {});
    EXPECT_EQ(htmlOnly.htmlBody, "<p>Code <b>4821</b></p>");
    EXPECT_EQ(htmlOnly.textBody, "Code 4821");
    EXPECT_EQ(htmlOnly.detectedOTPs, Strings{"4821"});

    const std::string raw = "--x\nContent-Type: text/plain\n\nhi\n--x--";
    auto noBoundary = QuarnMailDecoding::parseMIME("Content-Type: multipart/mixed\n\n" + raw, "", {});
    EXPECT_EQ(noBoundary.textBody, raw);
}

TEST(QuarnMailDecoding, DeeplyNestedMultipartsDoNotExhaustTheStack) {
    std::string body;
    std::string closing;
    const int depth = 20000;
    for (int i = 0; i < depth; ++i) {
        body += "--b" + std::to_string(i) + "\nContent-Type: multipart/mixed; boundary=b" +
                std::to_string(i + 1) + "\n\n";
    }
    body += "--b" + std::to_string(depth) + "\nContent-Type: text/plain\n\ndeep\n";
    auto email =
        QuarnMailDecoding::parseMIME("Content-Type: multipart/mixed; boundary=b0\n\n" + body, "", {});
    EXPECT_NE(email.textBody.find("deep"), std::string::npos);
}
