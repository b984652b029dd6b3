#include "ZentoQuarnCore/Engine/QuarnDNSWireCodec.hpp"

#include "ZentoQuarnCore/HexBytes.hpp"
#include "ZentoQuarnCore/Engine/QuarnDNSWireError.hpp"

#include <gtest/gtest.h>

using platform::Bytes;
using zentoquarn::QuarnDNSRecordType;
using zentoquarn::QuarnDNSResponseCode;
using zentoquarn::QuarnDNSWireError;
using zentotest::bytesFromHex;
using Codec = zentoquarn::QuarnDNSWireCodec;

namespace {

const std::vector<std::string> kTest = {"test"};

// Header with ID 1234, the given flags and counts QD=1 AN=0 NS=0 AR=0.
std::string header(const std::string& flags) { return "1234 " + flags + " 0001 0000 0000 0000"; }
const std::string kShopTest = "04 73686f70 04 74657374 00"; // shop.test
const std::string kShopTestUpper = "04 53484f50 04 54657374 00"; // SHOP.Test

std::string hex(const Bytes& bytes) { return platform::hexString(bytes); }

QuarnDNSWireError::Kind decodeError(const Bytes& message) {
    try {
        Codec::decode(message);
    } catch (const QuarnDNSWireError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "decoded without error";
    return QuarnDNSWireError::Kind::truncatedPacket;
}

} // namespace

TEST(DNSCodec, AnswersFromHex) {
    const std::string a = " c00c 0001 0001 0000003c 0004 7f000001";
    const std::string aaaa = " c00c 001c 0001 0000003c 0010 00000000000000000000000000000001";
    // ns.zentoquarn.test and hostmaster.zentoquarn.test
    const std::string ns = "02 6e73 0a 7a656e746f717561726e 04 74657374 00";
    const std::string mailbox = "0a 686f73746d6173746572 0a 7a656e746f717561726e 04 74657374 00";
    struct Case {
        std::string name;
        std::string query;
        std::string reply;
        std::string domain, type, summary;
        bool matched;
        QuarnDNSResponseCode rcode;
    };
    const std::vector<Case> cases = {
        {"A with RD", header("0100") + kShopTest + "0001 0001",
         "1234 8500 0001 0001 0000 0000" + kShopTest + "0001 0001" + a, "shop.test", "A", "127.0.0.1", true,
         QuarnDNSResponseCode::noError},
        {"A without RD", header("0000") + kShopTest + "0001 0001",
         "1234 8400 0001 0001 0000 0000" + kShopTest + "0001 0001" + a, "shop.test", "A", "127.0.0.1", true,
         QuarnDNSResponseCode::noError},
        {"letter case echoed", header("0100") + kShopTestUpper + "0001 0001",
         "1234 8500 0001 0001 0000 0000" + kShopTestUpper + "0001 0001" + a, "shop.test", "A", "127.0.0.1", true,
         QuarnDNSResponseCode::noError},
        {"the TLD itself", header("0100") + "04 74657374 00 0001 0001",
         "1234 8500 0001 0001 0000 0000 04 74657374 00 0001 0001" + a, "test", "A", "127.0.0.1", true,
         QuarnDNSResponseCode::noError},
        {"AAAA", header("0100") + kShopTest + "001c 0001",
         "1234 8500 0001 0001 0000 0000" + kShopTest + "001c 0001" + aaaa, "shop.test", "AAAA", "::1", true,
         QuarnDNSResponseCode::noError},
        {"ANY: A then AAAA", header("0100") + kShopTest + "00ff 0001",
         "1234 8500 0001 0002 0000 0000" + kShopTest + "00ff 0001" + a + aaaa, "shop.test", "ANY", "127.0.0.1, ::1",
         true, QuarnDNSResponseCode::noError},
        {"NS", header("0000") + kShopTest + "0002 0001",
         "1234 8400 0001 0001 0000 0000" + kShopTest + "0002 0001 c00c 0002 0001 0000003c 0014 " + ns, "shop.test",
         "NS", "ns.zentoquarn.test", true, QuarnDNSResponseCode::noError},
        {"SOA", header("0000") + kShopTest + "0006 0001",
         "1234 8400 0001 0001 0000 0000" + kShopTest + "0006 0001 c00c 0006 0001 0000003c 0044 " + ns + mailbox +
             "78c275f5 00000e10 00000258 00015180 0000003c",
         "shop.test", "SOA", "SOA ns.zentoquarn.test", true, QuarnDNSResponseCode::noError},
        {"TXT: empty answer", header("0100") + kShopTest + "0010 0001",
         "1234 8500 0001 0000 0000 0000" + kShopTest + "0010 0001", "shop.test", "TXT", "NOERROR (empty)", true,
         QuarnDNSResponseCode::noError},
        {"MX: empty answer", header("0100") + kShopTest + "000f 0001",
         "1234 8500 0001 0000 0000 0000" + kShopTest + "000f 0001", "shop.test", "TYPE15", "NOERROR (empty)", true,
         QuarnDNSResponseCode::noError},
        {"outside the TLDs", header("0100") + "08 73686f7074657374 00 0001 0001",  // shoptest
         "1234 8503 0001 0000 0000 0000 08 73686f7074657374 00 0001 0001", "shoptest", "A", "NXDOMAIN", false,
         QuarnDNSResponseCode::nxDomain},
        {"EDNS record and a second question are ignored",
         "1234 0100 0002 0000 0000 0001" + kShopTest + "0001 0001 c00c 001c 0001 00 0029 1000 00000000 0000",
         "1234 8500 0001 0001 0000 0000" + kShopTest + "0001 0001" + a, "shop.test", "A", "127.0.0.1", true,
         QuarnDNSResponseCode::noError},
        {"11 bytes", "1234 0100 0001 0000 0000 00", "1234 8501 0000 0000 0000 0000", "<malformed>", "?", "FORMERR",
         false, QuarnDNSResponseCode::formErr},
        {"no question", "1234 0000 0000 0000 0000 0000", "1234 8401 0000 0000 0000 0000", "<malformed>", "?",
         "FORMERR", false, QuarnDNSResponseCode::formErr},
        {"question cut short", header("0100") + kShopTest + "0001", "1234 8501 0000 0000 0000 0000", "<malformed>",
         "?", "FORMERR", false, QuarnDNSResponseCode::formErr},
        {"a second question cut short", "1234 0100 0002 0000 0000 0000" + kShopTest + "0001 0001 c00c 0001",
         "1234 8501 0000 0000 0000 0000", "<malformed>", "?", "FORMERR", false, QuarnDNSResponseCode::formErr},
        {"empty query", "", "0000 8401 0000 0000 0000 0000", "<malformed>", "?", "FORMERR", false,
         QuarnDNSResponseCode::formErr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = Codec::buildResponse(bytesFromHex(c.query), kTest, 60);
        EXPECT_EQ(hex(result.responseData), hex(bytesFromHex(c.reply)));
        EXPECT_EQ(result.domain, c.domain);
        EXPECT_EQ(result.recordType, c.type);
        EXPECT_EQ(result.answerSummary, c.summary);
        EXPECT_EQ(result.matchedLocalTLD, c.matched);
        EXPECT_EQ(result.rcode, c.rcode);
    }
}

TEST(DNSCodec, NameDecoding) {
    // A query whose second name ends in a pointer back to the first.
    const Bytes message = bytesFromHex(header("0000") + kShopTest + "0001 0001 03 777777 c00c");
    const auto [first, firstEnd] = Codec::decodeDomainName(message, 12);
    EXPECT_EQ(first, "shop.test");
    EXPECT_EQ(firstEnd, 23u);
    const auto [second, secondEnd] = Codec::decodeDomainName(message, 27);
    EXPECT_EQ(second, "www.shop.test");
    EXPECT_EQ(secondEnd, message.size()); // just after the pointer, not after what it points to
    EXPECT_EQ(Codec::decodeDomainName(bytesFromHex("00"), 0), std::make_pair(std::string(), std::size_t{1}));

    struct Case {
        std::string name;
        std::string message;
        QuarnDNSWireError::Kind kind;
    };
    const std::vector<Case> cases = {
        {"pointer to itself", header("0000") + "c00c 0001 0001", QuarnDNSWireError::Kind::pointerLoop},
        {"two pointers in a ring", header("0000") + "c00e c00c 0001 0001", QuarnDNSWireError::Kind::pointerLoop},
        {"labels then a pointer back to them", header("0000") + "01 61 c00c", QuarnDNSWireError::Kind::pointerLoop},
        {"pointer past the end", header("0000") + "c0ff 0001 0001", QuarnDNSWireError::Kind::malformedDomainName},
        {"half a pointer", header("0000") + "c0", QuarnDNSWireError::Kind::truncatedPacket},
        {"label past the end", header("0000") + "05 6162", QuarnDNSWireError::Kind::malformedDomainName},
        {"reserved label type 01", header("0000") + "41 61 00 0001 0001", QuarnDNSWireError::Kind::malformedDomainName},
        {"reserved label type 10", header("0000") + "81 61 00 0001 0001", QuarnDNSWireError::Kind::malformedDomainName},
        {"label that is not UTF-8", header("0000") + "02 c328 00 0001 0001", QuarnDNSWireError::Kind::malformedDomainName},
        {"name without its end", header("0000") + "01 61", QuarnDNSWireError::Kind::truncatedPacket},
        {"missing QCLASS", header("0000") + kShopTest + "0001", QuarnDNSWireError::Kind::truncatedPacket},
        {"header only", "1234 0000 0001", QuarnDNSWireError::Kind::truncatedPacket},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeError(bytesFromHex(c.message)), c.kind) << c.name;
    }
}

// RFC 1035 bounds a name to 255 octets on the wire: one more is a malformed
// query, answered FORMERR rather than with an address.
TEST(DNSCodec, NamesOverTwoHundredFiftyFiveOctetsAreFormatErrors) {
    const auto nameOf = [](std::size_t fourthLabel) {
        return std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
               std::string(fourthLabel, 'd') + ".test";
    };
    const auto longest = Codec::buildResponse(Codec::buildQuery(nameOf(56), QuarnDNSRecordType::a, 7), kTest, 60);
    EXPECT_EQ(longest.rcode, QuarnDNSResponseCode::noError);
    EXPECT_EQ(longest.answerSummary, "127.0.0.1");

    const auto tooLong = Codec::buildResponse(Codec::buildQuery(nameOf(57), QuarnDNSRecordType::a, 7), kTest, 60);
    EXPECT_EQ(tooLong.rcode, QuarnDNSResponseCode::formErr);
    EXPECT_EQ(tooLong.domain, "<malformed>");
    EXPECT_EQ(hex(tooLong.responseData), "000785010000000000000000");
}

TEST(DNSCodec, LongPointerChainsEndWithoutLooping) {
    // 3000 pointers, each to the next, then a loop back to the first: more
    // pointers than fit the inline slots, and every one must be remembered.
    Bytes message = bytesFromHex(header("0000"));
    for (std::size_t i = 0; i < 3000; ++i) {
        const std::size_t next = message.size() + 2;
        message.push_back(static_cast<std::uint8_t>(0xC0 | (next >> 8)));
        message.push_back(static_cast<std::uint8_t>(next));
    }
    message.insert(message.end(), {0xC0, 0x0C});
    EXPECT_EQ(decodeError(message), QuarnDNSWireError::Kind::pointerLoop);
}

TEST(DNSCodec, DecodedHeaderFields) {
    const auto packet = Codec::decode(bytesFromHex("abcd 8183 0001 0002 0000 0000" + kShopTestUpper + "0001 0001"));
    EXPECT_EQ(packet.transactionID, 0xabcd);
    EXPECT_EQ(packet.flags, 0x8183);
    EXPECT_TRUE(packet.isResponse);
    EXPECT_EQ(packet.rcode, 3);
    EXPECT_EQ(packet.answerCount, 2);
    ASSERT_NE(packet.primaryQuestion(), nullptr);
    EXPECT_EQ(packet.primaryQuestion()->name, "shop.test");
    EXPECT_EQ(packet.primaryQuestion()->questionEndOffset, 27u);
}

TEST(DNSCodec, TLDMatching) {
    struct Case {
        std::string domain;
        std::vector<std::string> tlds;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"shop.test.", {".Test."}, "test"},
        {"  Shop.TEST \n", {"test"}, "test"},
        {"test", {"test"}, "test"},
        {"shoptest", {"test"}, std::nullopt},
        {"a.b.dev", {"test", "", "dev"}, "dev"},
        {"a.localhost", {"test", "localhost"}, "localhost"},
        {"...", {"test"}, std::nullopt},
        {"shop.test", {}, std::nullopt},
        {"Shop.Test", {"TEST"}, "test"},
        {"shop.atest", {"test"}, std::nullopt},
        {"caf\u00C9.TEST", {"test"}, "test"},
        // Unicode case mapping lowers the Kelvin sign to an ASCII "k".
        {"shop.kube", {"\u212Aube"}, "kube"},
        {"\u212Aube", {"kube"}, "kube"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Codec::matchesLocalTLD(c.domain, c.tlds), c.expected) << c.domain;
    }
}

TEST(DNSCodec, SelfTestQueryAndAnswerReading) {
    const Bytes query = Codec::buildQuery("zentoquarn.test.", QuarnDNSRecordType::a, 0x0102);
    EXPECT_EQ(hex(query), hex(bytesFromHex("0102 0100 0001 0000 0000 0000 0a 7a656e746f717561726e 04 74657374 00 0001 0001")));
    EXPECT_EQ(Codec::extractFirstIPv4Answer(Codec::buildResponse(query, kTest, 60).responseData), "127.0.0.1");

    const Bytes any = Codec::buildQuery("zentoquarn.test", QuarnDNSRecordType::any, 7);
    const Bytes anyReply = Codec::buildResponse(any, kTest, 60).responseData;
    EXPECT_EQ(Codec::extractFirstIPv4Answer(anyReply), "127.0.0.1");
    EXPECT_EQ(Codec::extractFirstIPv6Answer(anyReply), "::1");

    const Bytes aaaaReply =
        Codec::buildResponse(Codec::buildQuery("x.test", QuarnDNSRecordType::aaaa, 7), kTest, 60).responseData;
    EXPECT_EQ(Codec::extractFirstIPv4Answer(aaaaReply), std::nullopt);
    EXPECT_EQ(Codec::extractFirstIPv6Answer(aaaaReply), "::1");

    // A reply that claims two answers but carries one.
    Bytes overclaiming = aaaaReply;
    overclaiming[7] = 2;
    EXPECT_EQ(Codec::extractFirstIPv4Answer(overclaiming), std::nullopt);
    EXPECT_EQ(Codec::extractFirstIPv4Answer(Bytes(5, 0)), std::nullopt);
    EXPECT_EQ(Codec::extractFirstIPv4Answer(Codec::buildErrorResponse(query, QuarnDNSResponseCode::servFail)), std::nullopt);
}

TEST(DNSCodec, Writers) {
    Bytes name;
    Codec::appendDomainName(name, std::string(70, 'x') + "..test.");
    EXPECT_EQ(name.front(), 63);
    EXPECT_EQ(name.size(), 1 + 63 + 1 + 4 + 1u);
    Bytes root;
    Codec::appendDomainName(root, ".");
    EXPECT_EQ(root, Bytes{0});

    EXPECT_EQ(zentoquarn::dnsTypeDisplayName(15), "TYPE15");
    EXPECT_EQ(zentoquarn::dnsTypeDisplayName(65), "HTTPS");
    EXPECT_EQ(zentoquarn::dnsRecordTypeFromRawValue(15), std::nullopt);
    EXPECT_EQ(zentoquarn::dnsResponseCodeFromRawValue(5), QuarnDNSResponseCode::refused);
    EXPECT_EQ(zentoquarn::dnsResponseCodeFromRawValue(6), std::nullopt);
}
