#include "ZentoQuarnCore/Engine/QuarnSMTPMailCatcher.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "CallbackCollector.hpp"
#include "Platform/Text.hpp"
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

// Command lines are held to the lengths SMTP allows, measured without their
// line end (CR LF or a bare LF alike): 512 octets with CR LF, MAIL FROM with
// its extensions' parameters 1,054, AUTH 12,288. A longer one is refused
// when it ends, a line far longer than one read included, and the session
// goes on.
TEST_F(SMTPCatcherTest, CommandLinesLongerThanSMTPAllowsAreRefused) {
    const std::string tooLong = "500 5.5.2 Line too long\r\n";
    const auto padded = [](std::string head, std::size_t length) {
        head.resize(length, 'x');
        return head;
    };
    struct Case {
        std::string line;
        std::string reply;
    };
    const Case cases[] = {
        {padded("XTEST ", 510), "250 OK\r\n"},
        {padded("XTEST ", 511), tooLong},
        {padded("MAIL FROM:<a@x.test> X=", 1052), "250 2.1.0 OK\r\n"},
        {padded("MAIL FROM:<a@x.test> X=", 1053), tooLong},
        {padded("AUTH PLAIN ", 12286), "235 2.7.0 Authentication successful\r\n"},
        {padded("AUTH PLAIN ", 12287), tooLong},
        {padded("XTEST ", 300'000), tooLong},
        // A response of an AUTH LOGIN exchange ends the exchange (RFC 4954).
        {"AUTH LOGIN\r\n" + padded("", 12286) + "\r\n" + padded("", 12286),
         "334 VXNlcm5hbWU6\r\n334 UGFzc3dvcmQ6\r\n235 2.7.0 Authentication successful\r\n"},
        {"AUTH LOGIN\r\n" + padded("", 12287),
         "334 VXNlcm5hbWU6\r\n500 5.5.6 Authentication Exchange line is too long\r\n"},
    };
    for (const Case& c : cases) {
        for (const std::string lineEnd : {"\r\n", "\n"}) {
            EXPECT_EQ(converse(c.line + lineEnd + "NOOP" + lineEnd + "QUIT" + lineEnd),
                      kGreeting + c.reply + "250 2.0.0 OK\r\n221 2.0.0 Bye\r\n")
                << c.line.substr(0, 24) << " of " << c.line.size() << " bytes";
        }
    }
    // The last line, unended when the client ends, is still answered.
    EXPECT_EQ(converse(padded("XTEST ", 300'000)), kGreeting + tooLong);
}

// A message line that ends exactly at the advertised size is kept, however
// many reads it took; one byte more and the message is refused at its end.
TEST_F(SMTPCatcherTest, AMessageLineEndingExactlyAtTheSizeIsCaught) {
    const std::string head = "Subject: edge\r\n\r\n";
    // The size as sent: the head, the line and its CR LF.
    const std::size_t lineBytes = 26'214'400 - head.size() - 2;
    for (const std::size_t extra : {0, 1}) {
        LoopbackClient client(port);
        EXPECT_EQ(client.readUntil("\r\n"), kGreeting);
        client.send("DATA\r\n" + head);
        ASSERT_TRUE(client.send(std::string(lineBytes + extra, 'y')));
        client.send("\r\n.\r\nQUIT\r\n");
        EXPECT_EQ(client.readUntilClosed(std::chrono::seconds(240)),
                  "354 End data with <CR><LF>.<CR><LF>\r\n" +
                      std::string(extra == 0 ? kCaught
                                             : "552 5.3.4 Message size exceeds fixed maximum message size\r\n") +
                      "221 2.0.0 Bye\r\n");
    }
    const auto caught = emails.waitFor(1);
    ASSERT_EQ(caught.size(), 1u);
    EXPECT_EQ(caught[0].rawSource.size(), 26'214'400u - 2);
    EXPECT_EQ(caught[0].rawSource.substr(0, head.size() + 3), head + "yyy");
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

// A message of one line far longer than a read, sent by a real client, is
// caught whole: the line arrives in pieces and is kept as one.
TEST_F(SMTPCatcherTest, SwaksMessageOfOneLongLineIsCaughtWhole) {
    zentotest::TempDir dir;
    const std::string line(3'000'000, 'z');
    zentotest::writeFile(dir / "line.txt", line);
    auto result = swaks({"--to", "dev@shop.test", "--header", "Subject: one line", "--body",
                         "@" + (dir / "line.txt").string()});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const auto caught = emails.waitFor(1);
    ASSERT_EQ(caught.size(), 1u);
    EXPECT_EQ(caught[0].subject, "one line");
    EXPECT_EQ(platform::trimmedOf(caught[0].textBody, "\n"), line);
    EXPECT_NE(caught[0].rawSource.find("\r\n\r\n" + line), std::string::npos);
}

// A real client whose MAIL FROM is longer than SMTP allows is told so.
TEST_F(SMTPCatcherTest, SwaksCommandLongerThanSMTPAllowsIsRefused) {
    auto result = swaks({"--to", "dev@shop.test", "--from", std::string(1100, 'a') + "@shop.test"});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE((result.out + result.err).find("500 5.5.2 Line too long"), std::string::npos) << result.out << result.err;
    EXPECT_TRUE(emails.snapshot().empty());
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

// Unended lines count as they arrive: eight clients that each send 6 MB
// without a line end, four inside a message and four as a command, hold
// about the shared budget, not 48 MB. The messages did not fit and are
// refused at their end for now, the commands as too long, and every session
// goes on to its next command.
TEST(SMTPSessionBudget, UnendedLinesAreChargedAsTheyArrive) {
    constexpr std::uint64_t kBudget = 4 << 20;
    QuarnSMTPMailCatcher catcher(QuarnSMTPSessionLimits{.messageDataBudget = kBudget});
    Collected<CaughtDevEmail> emails;
    catcher.setCallbacks([&](const CaughtDevEmail& email) { emails.add(email); }, nullptr);
    catcher.start(0);
    ASSERT_TRUE(catcher.currentStatus().isRunning);
    const std::uint16_t port = catcher.currentStatus().listeningPort;
    const std::string data = "354 End data with <CR><LF>.<CR><LF>\r\n";
    const std::string line(6 << 20, 'x');

    const std::int64_t before = zentotest::liveHeapBytes();
    zentotest::HeapPeak peak;
    std::vector<std::unique_ptr<LoopbackClient>> inMessage;
    std::vector<std::unique_ptr<LoopbackClient>> inCommand;
    for (int i = 0; i < 4; ++i) {
        auto& client = *inMessage.emplace_back(std::make_unique<LoopbackClient>(port));
        EXPECT_EQ(client.readUntil("\r\n"), kGreeting);
        client.send("DATA\r\n");
        EXPECT_EQ(client.readUntil(data), data);
        // Sent apart, so that the test itself holds no second copy.
        client.send("Subject: long\r\n\r\n");
        ASSERT_TRUE(client.send(line));
    }
    for (int i = 0; i < 4; ++i) {
        auto& client = *inCommand.emplace_back(std::make_unique<LoopbackClient>(port));
        EXPECT_EQ(client.readUntil("\r\n"), kGreeting);
        ASSERT_TRUE(client.send(line));
    }
    // Let the catcher read what the sockets still hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::int64_t held = zentotest::liveHeapBytes() - before;
    const std::int64_t highest = peak.stop() - before;
    std::cout << "8 unended lines of 6 MB: held +" << held / 1'000'000 << " MB, peak +" << highest / 1'000'000
              << " MB\n";
    EXPECT_LT(highest, 16 << 20);

    for (auto& client : inMessage) {
        client->send("\r\n.\r\nDATA\r\nSubject: small\r\n\r\nok\r\n.\r\nQUIT\r\n");
        EXPECT_EQ(client->readUntilClosed(),
                  "452 4.3.1 Insufficient system storage\r\n" + data + kCaught + "221 2.0.0 Bye\r\n");
    }
    for (auto& client : inCommand) {
        client->send("\r\nNOOP\r\nQUIT\r\n");
        EXPECT_EQ(client->readUntilClosed(), "500 5.5.2 Line too long\r\n250 2.0.0 OK\r\n221 2.0.0 Bye\r\n");
    }
    EXPECT_EQ(emails.waitFor(4).size(), 4u);
}

// A line the catcher takes in pieces, as it does with a long one, reads as
// the same line: wherever the reads cut it (a CR before its LF, a Latin-1
// byte, a doubled dot), inside a message and as a command.
TEST(SMTPSessionLines, ALineTakenInPiecesReadsAsTheSameLine) {
    const std::string script = "EHLO x\r\nMAIL FROM:<a@x.test>\r\nRCPT TO:<b@x.test>\r\nDATA\r\n"
                               "Subject: caf\xE9 cr\xE8me\r\n\r\n..dotted\nab\r\r\n.\r\nNOOP\nQUIT\r\n";
    const std::string replies = kEHLOReply + "250 2.1.0 OK\r\n250 2.1.5 OK\r\n"
                                             "354 End data with <CR><LF>.<CR><LF>\r\n" +
                                kCaught + "250 2.0.0 OK\r\n221 2.0.0 Bye\r\n";
    const std::string rawSource = "Subject: caf\xC3\xA9 cr\xC3\xA8me\r\n\r\n.dotted\r\nab\r";
    for (std::size_t read = 1; read <= 9; ++read) {
        QuarnSMTPSession session;
        QuarnSMTPLineBuffer lines(3);
        std::string answered;
        std::vector<std::string> caught;
        for (std::size_t at = 0; at < script.size(); at += read) {
            const std::string_view chunk = std::string_view(script).substr(at, read);
            ASSERT_TRUE(lines.append(std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size())));
            while (const auto line = lines.nextLine()) {
                QuarnSMTPSession::Outcome outcome = session.handleLine(*line);
                answered += outcome.reply;
                if (outcome.email) caught.push_back(outcome.email->rawSource);
            }
            if (const auto piece = lines.takeUnendedPiece()) session.handleUnendedPiece(*piece);
        }
        EXPECT_EQ(answered, replies) << "reads of " << read;
        EXPECT_EQ(caught, Strings{rawSource}) << "reads of " << read;
    }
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
