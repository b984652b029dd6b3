#include "ZentoQuarnRuntime/MailAttachment.hpp"

#include <gtest/gtest.h>

#include "ZentoQuarnCore/HeapUsage.hpp"

using zentoquarn::MailAttachment;

namespace {

std::string crlf(std::string text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

std::string mixed(const std::string& parts) {
    return crlf("From: a@b.test\nContent-Type: multipart/mixed; boundary=\"XX\"\n\n--XX\n"
                "Content-Type: text/plain\n\nHello\n--XX\n" +
                parts + "--XX--\n");
}

} // namespace

TEST(MailAttachment, NamesAndDecodedSizes) {
    struct Case {
        const char* what;
        std::string message;
        std::vector<MailAttachment> expected;
    };
    const std::vector<Case> cases{
        {"plain text", crlf("Subject: hi\n\nJust text\n"), {}},
        {"disposition file name, base64",
         mixed("Content-Type: application/pdf\nContent-Disposition: attachment; filename=\"report.pdf\"\n"
               "Content-Transfer-Encoding: base64\n\nMDEyMzQ1\nNjc4OQ==\n"),
         {{"report.pdf", 10}}},
        {"name on the content type only", mixed("Content-Type: image/png; name=scan.png\n\nPNG!\n"), {{"scan.png", 4}}},
        {"extended file name", mixed("Content-Disposition: attachment; filename*=UTF-8''r%C3%A9sum%C3%A9.txt\n\nabc\n"),
         {{"r\xC3\xA9sum\xC3\xA9.txt", 3}}},
        {"unnamed application data", mixed("Content-Type: application/octet-stream\n\n12345\n"),
         {{"(unnamed application/octet-stream)", 5}}},
        {"nested alternative bodies are text",
         mixed("Content-Type: multipart/alternative; boundary=YY\n\n--YY\nContent-Type: text/plain\n\nA\n--YY\n"
               "Content-Type: text/html\n\n<p>A</p>\n--YY--\n"),
         {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MailAttachment::list(c.message), c.expected) << c.what;
        // The same message with bare LF line ends lists the same files.
        std::string bareLF = c.message;
        std::erase(bareLF, '\r');
        EXPECT_EQ(MailAttachment::list(bareLF), c.expected) << c.what << ", bare LF";
    }
}

// A large file is measured where it lies in the message, not copied.
TEST(MailAttachment, ListsALargeFileWithoutCopyingIt) {
    std::string rows;
    while (rows.size() < 20'000'000) rows += "2026-12-18,order,1234.50\r\n";
    const std::string message = mixed("Content-Type: text/csv; name=orders.csv\n\n");
    const std::string large = message.substr(0, message.size() - std::string("--XX--\r\n").size()) + rows +
                              "\r\n--XX--\r\n";
    const std::int64_t before = zentotest::liveHeapBytes();
    zentotest::HeapPeak peak;
    const std::vector<MailAttachment> found = MailAttachment::list(large);
    const std::int64_t highest = peak.stop() - before;
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "orders.csv");
    // Its size with LF line ends, without the line break before the delimiter.
    EXPECT_EQ(found[0].size, rows.size() - rows.size() / 26 - 1);
    EXPECT_LT(highest, 1 << 20);
}
