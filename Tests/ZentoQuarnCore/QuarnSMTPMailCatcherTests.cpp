#include "ZentoQuarnCore/Engine/QuarnSMTPMailCatcher.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "CallbackCollector.hpp"
#include "HeapUsage.hpp"
#include "LoopbackClient.hpp"
#include "Support/TestSupport.hpp"

using namespace zentoquarn;
using zentotest::Collected;
using zentotest::LoopbackClient;
using Strings = std::vector<std::string>;

namespace {

const std::string kGreeting = "220 zentoquarn.local ESMTP ZentoQuarn Mail Catcher\r\n";
const std::string kEHLOReply =
    "250-zentoquarn.local\r\n250-SIZE 26214400\r\n250-8BITMIME\r\n250-AUTH PLAIN LOGIN\r\n250 OK\r\n";
const std::string kCaught = "250 2.0.0 OK: Message caught by ZentoQuarn\r\n";

class SMTPCatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        catcher->setCallbacks([this](const CaughtDevEmail& email) { emails.add(email); },
                              [this](const QuarnSMTPRuntimeStatus& status) { statuses.add(status); });
        catcher->start(0);
        ASSERT_TRUE(catcher->currentStatus().isRunning);
        port = catcher->currentStatus().listeningPort;
        ASSERT_NE(port, 0);
    }

    // Sends the whole script, ends the client's side and returns every reply.
    std::string converse(const std::string& script) {
        LoopbackClient client(port);
        client.send(script);
        client.shutdownSending();
        return client.readUntilClosed();
    }

    // The reply to the end of a very large message may take long on a loaded machine.
    zentotest::ProgramResult swaks(std::vector<std::string> args) {
        args.insert(args.begin(), {"--server", "127.0.0.1", "--port", std::to_string(port), "--silent", "2",
                                   "--timeout", "240"});
        return zentotest::runProgram("swaks", args);
    }

    Collected<CaughtDevEmail> emails;
    Collected<QuarnSMTPRuntimeStatus> statuses;
    std::unique_ptr<QuarnSMTPMailCatcher> catcher = std::make_unique<QuarnSMTPMailCatcher>();
    std::uint16_t port = 0;
};

} // namespace

TEST_F(SMTPCatcherTest, AnswersEveryCommandOfTheDialogue) {
    const std::string script = "ehlo client.test\r\n"
                               "EHLOclient\r\n"
                               "HELO client.test\r\n"
                               "AUTH PLAIN\r\n"
                               "AHVzZXIAcGFzcw==\r\n"
                               "AUTH LOGIN\r\n"
                               "QUIT\r\n"
                               "anything\r\n"
                               "AUTH LOGIN dXNlcg==\r\n"
                               "cGFzcw==\r\n"
                               "MAIL FROM:<a@shop.test> SIZE=100\r\n"
                               "RCPT TO:<>\r\n"
                               "rcpt to: <b@shop.test>\r\n"
                               "HELP\r\n"
                               "VRFY x\r\n"
                               "STARTTLS\r\n"
                               "\r\n"
                               "QUIT \r\n"
                               "DATA now\r\n"
                               "MAIL <c@shop.test>\r\n"
                               "NOOP\r\n"
                               "RSET\r\n"
                               "QUIT\r\n";
    EXPECT_EQ(converse(script), kGreeting + kEHLOReply + kEHLOReply +
                                    "250 zentoquarn.local\r\n"
                                    "235 2.7.0 Authentication successful\r\n"
                                    "250 OK\r\n"
                                    "334 VXNlcm5hbWU6\r\n"
                                    "334 UGFzc3dvcmQ6\r\n"
                                    "235 2.7.0 Authentication successful\r\n"
                                    "334 UGFzc3dvcmQ6\r\n"
                                    "235 2.7.0 Authentication successful\r\n"
                                    "250 2.1.0 OK\r\n"
                                    "250 2.1.5 OK\r\n"
                                    "250 2.1.5 OK\r\n"
                                    "250 OK\r\n250 OK\r\n250 OK\r\n250 OK\r\n250 OK\r\n250 OK\r\n250 OK\r\n"
                                    "250 2.0.0 OK\r\n"
                                    "250 2.0.0 Reset OK\r\n"
                                    "221 2.0.0 Bye\r\n");
    EXPECT_TRUE(emails.snapshot().empty());
}

TEST_F(SMTPCatcherTest, CatchesMessagesWithDotStuffingAndFreshEnvelopes) {
    const std::string replies = converse("MAIL FROM:<shop@shop.test> BODY=8BITMIME\r\n"
                                         "RCPT TO:<a@x.test>\r\n"
                                         "RCPT TO:<b@x.test>\r\n"
                                         "DATA\r\n"
                                         "Subject: First\r\n"
                                         "\r\n"
                                         "..leading dot\r\n"
                                         ". not the end\n"
                                         "\r\n"
                                         "last\r\n"
                                         ".\r\n"
                                         "DATA\r\n"
                                         "Subject: Second\r\n"
                                         "\r\n"
                                         "no envelope\r\n"
                                         ".\r\n"
                                         "QUIT\r\n");
    EXPECT_EQ(replies, kGreeting + "250 2.1.0 OK\r\n250 2.1.5 OK\r\n250 2.1.5 OK\r\n" +
                           "354 End data with <CR><LF>.<CR><LF>\r\n" + kCaught +
                           "354 End data with <CR><LF>.<CR><LF>\r\n" + kCaught + "221 2.0.0 Bye\r\n");

    auto caught = emails.waitFor(2);
    ASSERT_EQ(caught.size(), 2u);
    EXPECT_EQ(caught[0].rawSource, "Subject: First\r\n\r\n.leading dot\r\n. not the end\r\n\r\nlast");
    EXPECT_EQ(caught[0].from, "shop@shop.test");
    EXPECT_EQ(caught[0].to, (Strings{"a@x.test", "b@x.test"}));
    EXPECT_EQ(caught[1].subject, "Second");
    EXPECT_EQ(caught[1].from, QuarnMailDecoding::kUnknownSender);
    EXPECT_EQ(caught[1].to, Strings{std::string(QuarnMailDecoding::kDeveloperMailbox)});
    EXPECT_EQ(catcher->currentStatus().caughtCount, 2);

    // The catch is reported with the count already raised.
    auto reported = statuses.snapshot();
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back().caughtCount, 2);
}

TEST_F(SMTPCatcherTest, LastLineWithoutLineBreakAndEndOfStreamMidMessage) {
    EXPECT_EQ(converse("NOOP\nQUIT"), kGreeting + "250 2.0.0 OK\r\n221 2.0.0 Bye\r\n");
    EXPECT_EQ(converse("DATA\r\nSubject: never ends\r\n\r\nbody\r\n"),
              kGreeting + "354 End data with <CR><LF>.<CR><LF>\r\n");
    // Bytes that are not UTF-8 are read as Latin-1 inside a line.
    EXPECT_EQ(converse("DATA\r\nSubject: caf\xE9\r\n\r\nx\r\n.\r\nQUIT\r\n"),
              kGreeting + "354 End data with <CR><LF>.<CR><LF>\r\n" + kCaught + "221 2.0.0 Bye\r\n");
    auto caught = emails.waitFor(1);
    ASSERT_EQ(caught.size(), 1u);
    EXPECT_EQ(caught[0].subject, "café");

    // A client that stops sending half-way through a message line: the last
    // partial line is read, then the end of the stream ends the session at
    // once, and the unfinished message is dropped.
    EXPECT_EQ(converse("EHLO x\r\nMAIL FROM:<a@x.test>\r\nRCPT TO:<b@x.test>\r\nDATA\r\n"
                       "Subject: cut\r\n\r\npartial"),
              kGreeting + kEHLOReply + "250 2.1.0 OK\r\n250 2.1.5 OK\r\n354 End data with <CR><LF>.<CR><LF>\r\n");
    EXPECT_EQ(emails.snapshot().size(), 1u);
}

TEST_F(SMTPCatcherTest, AnOverlongLineEndsTheSessionWithoutAReply) {
    LoopbackClient client(port);
    EXPECT_EQ(client.readUntil("\r\n"), kGreeting);
    const std::string block(1 << 20, 'x');
    bool accepted = true;
    for (int i = 0; i < 27 && accepted; ++i) {
        accepted = client.send(block);
    }
    if (accepted) {
        client.send("xx\r\nNOOP\r\n");
    }
    EXPECT_EQ(client.readUntilClosed(), "");
}

TEST(SMTPCatcherIdle, AnIdleClientIsDisconnected) {
    QuarnSMTPMailCatcher catcher(QuarnSMTPSessionLimits{.lineTimeout = std::chrono::milliseconds(300)});
    catcher.start(0);
    ASSERT_TRUE(catcher.currentStatus().isRunning);
    LoopbackClient client(catcher.currentStatus().listeningPort);
    EXPECT_EQ(client.readUntil("\r\n"), kGreeting);
    client.send("DATA\r\nSubject: slow\r\n");
    EXPECT_EQ(client.readUntilClosed(), "354 End data with <CR><LF>.<CR><LF>\r\n");
}

// The bound is on a whole line, not on each read: a client that trickles a
// byte at a time without ever ending its line is cut all the same.
TEST(SMTPCatcherIdle, AClientTooSlowToEndALineIsDisconnected) {
    QuarnSMTPMailCatcher catcher(QuarnSMTPSessionLimits{.lineTimeout = std::chrono::milliseconds(300)});
    catcher.start(0);
    ASSERT_TRUE(catcher.currentStatus().isRunning);
    LoopbackClient client(catcher.currentStatus().listeningPort);
    EXPECT_EQ(client.readUntil("\r\n"), kGreeting);
    EXPECT_TRUE(client.trickle(std::string(400, 'x'), std::chrono::milliseconds(25)));
}

// A person typing a message (over nc or telnet) pauses between its lines:
// however long the message takes in all, and however little of it arrives,
// only a line that takes longer than the line limit ends the session.
TEST(SMTPCatcherIdle, AMessageTypedByHandIsCaught) {
    QuarnSMTPMailCatcher catcher(QuarnSMTPSessionLimits{.lineTimeout = std::chrono::milliseconds(2000)});
    Collected<CaughtDevEmail> emails;
    catcher.setCallbacks([&](const CaughtDevEmail& email) { emails.add(email); }, nullptr);
    catcher.start(0);
    ASSERT_TRUE(catcher.currentStatus().isRunning);
    LoopbackClient client(catcher.currentStatus().listeningPort);
    EXPECT_EQ(client.readUntil("\r\n"), kGreeting);
    client.send("DATA\r\n");
    EXPECT_EQ(client.readUntil("\r\n"), "354 End data with <CR><LF>.<CR><LF>\r\n");

    // Six pauses, each well within the line limit, twice its length in all.
    for (const char* line : {"Subject: typed by hand", "", "Hello,", "this took a while.", "Bye", "."}) {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        ASSERT_TRUE(client.send(std::string(line) + "\r\n"));
    }
    EXPECT_EQ(client.readUntil("\r\n"), kCaught);
    const auto caught = emails.waitFor(1);
    ASSERT_EQ(caught.size(), 1u);
    EXPECT_EQ(caught[0].subject, "typed by hand");
}

TEST_F(SMTPCatcherTest, RestartsKeepTheCountAndATakenPortShowsInTheStatus) {
    converse("DATA\r\n\r\nx\r\n.\r\nQUIT\r\n");
    emails.waitFor(1);
    const std::size_t before = statuses.snapshot().size();

    catcher->stop();
    EXPECT_FALSE(catcher->currentStatus().isRunning);
    EXPECT_EQ(catcher->currentStatus().listeningPort, port);
    EXPECT_THROW(LoopbackClient{port}, std::runtime_error);

    catcher->start(port);
    auto status = catcher->currentStatus();
    EXPECT_TRUE(status.isRunning);
    EXPECT_EQ(status.listeningPort, port);
    EXPECT_EQ(status.caughtCount, 1);
    auto reported = statuses.snapshot();
    ASSERT_GE(reported.size(), before + 3); // stopped, stopped again by start, running
    EXPECT_FALSE(reported[before].isRunning);
    EXPECT_TRUE(reported.back().isRunning);

    QuarnSMTPMailCatcher second;
    second.start(port);
    EXPECT_FALSE(second.currentStatus().isRunning);
    EXPECT_EQ(second.currentStatus().listeningPort, port);
    EXPECT_EQ(second.currentStatus().caughtCount, 0);
    EXPECT_TRUE(second.currentStatus().lastError.has_value());
}

TEST_F(SMTPCatcherTest, SwaksPlainAuthenticatedMessage) {
    auto result = swaks({"--to", "dev@shop.test", "--from", "app@shop.test", "--auth", "LOGIN", "--auth-user",
                         "user", "--auth-password", "secret", "--header", "Subject: Verify your account",
                         "--body", "Your verification code is 4821. Visit https://shop.test/verify?u=1."});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    auto caught = emails.waitFor(1);
    ASSERT_EQ(caught.size(), 1u);
    EXPECT_EQ(caught[0].from, "app@shop.test");
    EXPECT_EQ(caught[0].to, Strings{"dev@shop.test"});
    EXPECT_EQ(caught[0].subject, "Verify your account");
    EXPECT_EQ(caught[0].detectedOTPs, Strings{"4821"});
    EXPECT_EQ(caught[0].detectedLinks, Strings{"https://shop.test/verify?u=1"});
}

TEST_F(SMTPCatcherTest, SwaksMultipartWithAttachmentAndEightBitBody) {
    zentotest::TempDir dir;
    zentotest::writeFile(dir / "invoice.pdf", "%PDF-1.4 binary-ish \x01\x02");
    zentotest::writeFile(dir / "body.txt", "Grüße, çiçek!\n.starts with a dot\n");
    auto result =
        swaks({"--to", "dev@shop.test", "--header", "Subject: =?UTF-8?Q?Fatura_=C3=B6zeti?=", "--add-header",
               "Content-Transfer-Encoding: 8bit", "--body", "@" + (dir / "body.txt").string(),
               "--attach-type", "application/pdf", "--attach", "@" + (dir / "invoice.pdf").string()});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    auto caught = emails.waitFor(1);
    ASSERT_EQ(caught.size(), 1u);
    EXPECT_EQ(caught[0].subject, "Fatura özeti");
    EXPECT_NE(caught[0].textBody.find("Grüße, çiçek!\n.starts with a dot"), std::string::npos)
        << caught[0].textBody;
    EXPECT_EQ(caught[0].textBody.find("PDF"), std::string::npos);
    EXPECT_FALSE(caught[0].htmlBody);
    EXPECT_NE(caught[0].rawSource.find("\r\n.starts with a dot"), std::string::npos);
}

// A message over the advertised size is refused at the end of DATA, and a
// real client reports it.
TEST_F(SMTPCatcherTest, SwaksMessageLargerThanTheAdvertisedSizeIsRefused) {
    zentotest::TempDir dir;
    std::string body;
    const std::string line(998, 'a');
    while (body.size() <= 30'000'000) {
        body += line + "\n";
    }
    zentotest::writeFile(dir / "big.txt", body);
    auto result = swaks({"--to", "dev@shop.test", "--body", "@" + (dir / "big.txt").string()});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE((result.out + result.err).find("552 5.3.4 Message size exceeds fixed maximum message size"),
              std::string::npos)
        << result.out << result.err;
    EXPECT_TRUE(emails.snapshot().empty());
    EXPECT_EQ(catcher->currentStatus().caughtCount, 0);
}

// A declared SIZE over the limit is refused at MAIL FROM; a 40 MB message
// that never declared one is let go as soon as it passes the limit, refused
// at its end, and the session goes on to catch the next message.
TEST_F(SMTPCatcherTest, AMessageOverTheSizeIsRefusedWithoutBeingHeld) {
    const std::string tooLarge = "552 5.3.4 Message size exceeds fixed maximum message size\r\n";
    LoopbackClient client(port);
    EXPECT_EQ(client.readUntil("\r\n"), kGreeting);
    client.send("EHLO big.test\r\nMAIL FROM:<app@shop.test> SIZE=210554880\r\n");
    EXPECT_EQ(client.readUntil(tooLarge), kEHLOReply + tooLarge);
    client.send("MAIL FROM:<app@shop.test> SIZE=26214400\r\nRCPT TO:<dev@shop.test>\r\nDATA\r\n");
    EXPECT_EQ(client.readUntil("<CR><LF>.<CR><LF>\r\n"),
              "250 2.1.0 OK\r\n250 2.1.5 OK\r\n354 End data with <CR><LF>.<CR><LF>\r\n");

    const std::int64_t before = zentotest::liveHeapBytes();
    zentotest::HeapPeak peak;
    std::string block;
    while (block.size() < (1u << 20)) block += std::string(76, 'x') + "\r\n";
    ASSERT_TRUE(client.send("Subject: large\r\n\r\n"));
    // 40 MB: when the last send returns, the catcher has read well past the
    // limit (the sockets hold a few megabytes at most).
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(client.send(block));
    // Past the limit nothing of the message is held, although it has not ended.
    std::int64_t held = zentotest::liveHeapBytes() - before;
    for (int wait = 0; wait < 200 && held >= (4 << 20); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        held = zentotest::liveHeapBytes() - before;
    }
    EXPECT_LT(held, 4 << 20) << "the message is still held past the size limit";
    ASSERT_TRUE(client.send(".\r\n"));
    EXPECT_EQ(client.readUntil("\r\n", std::chrono::seconds(240)), tooLarge);
    const std::int64_t highest = peak.stop() - before;
    const std::int64_t kept = zentotest::liveHeapBytes() - before;
    std::cout << "40 MB message refused: heap peak +" << highest / 1'000'000 << " MB, held past the limit +"
              << held / 1'000'000 << " MB, kept +" << kept / 1'000'000 << " MB\n";
    EXPECT_LT(kept, 4 << 20);

    client.send("MAIL FROM:<app@shop.test>\r\nRCPT TO:<dev@shop.test>\r\nDATA\r\nSubject: small\r\n\r\nok\r\n.\r\n"
                "QUIT\r\n");
    EXPECT_EQ(client.readUntilClosed(), "250 2.1.0 OK\r\n250 2.1.5 OK\r\n354 End data with <CR><LF>.<CR><LF>\r\n" +
                                            kCaught + "221 2.0.0 Bye\r\n");
    const auto caught = emails.waitFor(1);
    ASSERT_EQ(caught.size(), 1u);
    EXPECT_EQ(caught[0].subject, "small");
    EXPECT_EQ(caught[0].to, Strings{"dev@shop.test"});
}

// Messages being received share one budget: while others hold it, a message
// that does not fit is let go and refused at its end for now (452 4.3.1, so
// the client tries again later), and once they are through it fits.
TEST(SMTPSessionBudget, MessagesBeingReceivedShareOneBudget) {
    const std::string insufficient = "452 4.3.1 Insufficient system storage\r\n";
    auto budget = std::make_shared<QuarnSMTPDataBudget>(1 << 20);
    const std::string line(600'000, 'x');
    {
        QuarnSMTPSession first(budget);
        QuarnSMTPSession second(budget);
        for (QuarnSMTPSession* session : {&first, &second}) {
            EXPECT_EQ(session->handleLine("DATA").reply, "354 End data with <CR><LF>.<CR><LF>\r\n");
            session->handleLine("Subject: budget");
            session->handleLine("");
            session->handleLine(line);
        }
        // The first holds its 600 kB; the second found no room and holds nothing.
        EXPECT_GE(budget->held(), line.size());
        EXPECT_LT(budget->held(), 2 * line.size());
        QuarnSMTPSession::Outcome refused = second.handleLine(".");
        EXPECT_EQ(refused.reply, insufficient);
        EXPECT_FALSE(refused.email);

        QuarnSMTPSession::Outcome caught = first.handleLine(".");
        EXPECT_EQ(caught.reply, kCaught);
        ASSERT_TRUE(caught.email);
        EXPECT_EQ(caught.email->subject, "budget");
        EXPECT_EQ(budget->held(), 0u);

        // Sent again, it fits; a session that ends inside a message gives back what it held.
        second.handleLine("DATA");
        second.handleLine(line);
        EXPECT_EQ(second.handleLine(".").reply, kCaught);
        second.handleLine("DATA");
        second.handleLine(line);
        EXPECT_GT(budget->held(), 0u);
    }
    EXPECT_EQ(budget->held(), 0u);
}

// The catcher's own budget: a message larger than what it has room for is
// refused at its end, and the session goes on to catch the next one.
TEST(SMTPSessionBudget, TheCatcherRefusesAMessageItHasNoRoomFor) {
    QuarnSMTPMailCatcher catcher(QuarnSMTPSessionLimits{.messageDataBudget = 65'536});
    Collected<CaughtDevEmail> emails;
    catcher.setCallbacks([&](const CaughtDevEmail& email) { emails.add(email); }, nullptr);
    catcher.start(0);
    ASSERT_TRUE(catcher.currentStatus().isRunning);
    LoopbackClient client(catcher.currentStatus().listeningPort);
    EXPECT_EQ(client.readUntil("\r\n"), kGreeting);
    const std::string data = "354 End data with <CR><LF>.<CR><LF>\r\n";
    client.send("DATA\r\nSubject: large\r\n\r\n" + std::string(100'000, 'x') + "\r\n.\r\n");
    EXPECT_EQ(client.readUntil("452 4.3.1 Insufficient system storage\r\n"),
              data + "452 4.3.1 Insufficient system storage\r\n");
    client.send("DATA\r\nSubject: small\r\n\r\nok\r\n.\r\nQUIT\r\n");
    EXPECT_EQ(client.readUntilClosed(), data + kCaught + "221 2.0.0 Bye\r\n");
    const auto caught = emails.waitFor(1);
    ASSERT_EQ(caught.size(), 1u);
    EXPECT_EQ(caught[0].subject, "small");
}

TEST_F(SMTPCatcherTest, PHPMailerScriptSendsHTMLAndText) {
    zentotest::TempDir dir;
    const auto script = dir / "send.php";
    // What a PHP framework's SMTP transport sends: EHLO, AUTH LOGIN, envelope,
    // a multipart/alternative message with quoted-printable and Base64 parts.
    zentotest::writeFile(script, R"PHP(<?php
$port = (int)$argv[1];
$s = stream_socket_client("tcp://127.0.0.1:$port", $errno, $errstr, 10);
if (!$s) { fwrite(STDERR, "connect: $errstr\n"); exit(1); }
function expect($s, $code) {
    do { $line = fgets($s); if ($line === false) { fwrite(STDERR, "closed\n"); exit(1); } }
    while (strlen($line) > 3 && $line[3] === '-');
    if (substr($line, 0, 3) !== $code) { fwrite(STDERR, "expected $code, got $line"); exit(1); }
}
function say($s, $text, $code) { fwrite($s, $text . "\r\n"); expect($s, $code); }
expect($s, "220");
say($s, "EHLO php.test", "250");
say($s, "AUTH LOGIN", "334");
say($s, base64_encode("user"), "334");
say($s, base64_encode("secret"), "235");
say($s, "MAIL FROM:<noreply@shop.test>", "250");
say($s, "RCPT TO:<customer@shop.test>", "250");
say($s, "DATA", "354");
$b = "b_" . md5("x");
$subject = "=?utf-8?B?" . base64_encode("Şifre sıfırlama") . "?=";
$html = "<html><body><p>Reset: <a href=\"https://shop.test/reset/abc\">link</a></p></body></html>";
$msg = "From: Shop <noreply@shop.test>\r\nTo: customer@shop.test\r\nSubject: $subject\r\nMIME-Version: 1.0\r\n"
     . "Content-Type: multipart/alternative; boundary=\"$b\"\r\n\r\n"
     . "--$b\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
     . quoted_printable_encode("Şifrenizi sıfırlayın: https://shop.test/reset/abc") . "\r\n"
     . "--$b\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
     . chunk_split(base64_encode($html), 76, "\r\n")
     . "--$b--\r\n";
fwrite($s, $msg . ".\r\n");
expect($s, "250");
say($s, "QUIT", "221");
)PHP");
    auto result = zentotest::runProgram("php", {script.string(), std::to_string(port)});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    auto caught = emails.waitFor(1);
    ASSERT_EQ(caught.size(), 1u);
    EXPECT_EQ(caught[0].from, "Shop <noreply@shop.test>");
    EXPECT_EQ(caught[0].to, Strings{"customer@shop.test"});
    EXPECT_EQ(caught[0].subject, "Şifre sıfırlama");
    EXPECT_EQ(caught[0].textBody, "Şifrenizi sıfırlayın: https://shop.test/reset/abc");
    EXPECT_EQ(caught[0].htmlBody,
              "<html><body><p>Reset: <a href=\"https://shop.test/reset/abc\">link</a></p></body></html>");
    EXPECT_EQ(caught[0].detectedLinks, Strings{"https://shop.test/reset/abc"});
}
