#include "ZentoQuarnCore/Engine/QuarnDNSWireCodec.hpp"

#include "Platform/Text.hpp"
#include "Platform/Unicode.hpp"
#include "ZentoQuarnCore/Engine/QuarnDNSWireError.hpp"
#include "ZentoQuarnCore/Models/ProductIdentity.hpp"

#include <asio/ip/address_v6.hpp>

#include <algorithm>
#include <array>
#include <bitset>
#include <memory>

namespace zentoquarn {

namespace {

using Span = std::span<const std::uint8_t>;
using Error = QuarnDNSWireError;

constexpr std::uint16_t kResponseFlags = 0x8400;  // QR and AA, no recursion available
constexpr std::uint16_t kRecursionDesired = 0x0100;
constexpr std::uint16_t kClassIN = 1;
constexpr std::uint8_t kPointerMask = 0xC0;
constexpr std::size_t kMaxLabelBytes = 63;
constexpr std::size_t kMaxNameOctets = 255;
constexpr std::size_t kReplyReserve = 44;

// The zone's fixed SOA timers; MINIMUM is the answer TTL.
constexpr std::uint32_t kSOASerial = 2026010101;
constexpr std::uint32_t kSOARefresh = 3600;
constexpr std::uint32_t kSOARetry = 600;
constexpr std::uint32_t kSOAExpire = 86400;

constexpr std::string_view kMalformedDomain = "<malformed>";

std::uint16_t read16(Span bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

// Names are nearly always ASCII: those are lowered in place, without a copy.
std::string lowercasedName(std::string name) {
    if (!platform::isASCII(name)) {
        return platform::lowercased(name);
    }
    platform::lowercaseASCII(name);
    return name;
}

// Whether `name` is `tld` or ends with it as whole labels, letters compared
// without case. Both are ASCII.
bool endsWithTLD(std::string_view name, std::string_view tld) {
    if (name.size() == tld.size()) {
        return platform::equalsIgnoringASCIICase(name, tld);
    }
    return name.size() > tld.size() && name[name.size() - tld.size() - 1] == '.' &&
           platform::equalsIgnoringASCIICase(name.substr(name.size() - tld.size()), tld);
}

// Pointer targets already followed. Only a pointer can lead the walk back to
// an earlier offset, so refusing a target the second time stops every loop,
// and after no more steps than the message has bytes. Most names follow one
// pointer or none, so a few inline slots come first.
class VisitedTargets {
public:
    // False when `target` was followed before.
    bool insert(std::size_t target) {
        if (overflow_) {
            if (overflow_->test(target)) {
                return false;
            }
            overflow_->set(target);
            return true;
        }
        for (std::size_t i = 0; i < count_; ++i) {
            if (inline_[i] == target) {
                return false;
            }
        }
        if (count_ < inline_.size()) {
            inline_[count_++] = static_cast<std::uint16_t>(target);
            return true;
        }
        overflow_ = std::make_unique<std::bitset<0x4000>>();
        for (std::uint16_t seen : inline_) {
            overflow_->set(seen);
        }
        overflow_->set(target);
        return true;
    }

private:
    std::array<std::uint16_t, 8> inline_{};
    std::size_t count_ = 0;
    std::unique_ptr<std::bitset<0x4000>> overflow_;
};

// Dots around a name or TLD cut off ("test." and ".test" are "test").
std::string_view withoutOuterDots(std::string_view text) {
    while (!text.empty() && text.front() == '.') text.remove_prefix(1);
    while (!text.empty() && text.back() == '.') text.remove_suffix(1);
    return text;
}

QuarnDNSBuildResult formErrResult(Span query) {
    return QuarnDNSBuildResult{QuarnDNSWireCodec::buildErrorResponse(query, QuarnDNSResponseCode::formErr),
                               std::string(kMalformedDomain),
                               "?",
                               "FORMERR",
                               false,
                               QuarnDNSResponseCode::formErr};
}

// `value` big-endian into the two bytes at `at`.
void put16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

// Headers and record heads are laid out in place and appended in one step:
// every reply has them, and appending them two bytes at a time cost more
// than the rest of the reply's building.
void appendHeader(platform::Bytes& buffer, std::uint16_t id, std::uint16_t flags, std::uint16_t answerCount) {
    std::array<std::uint8_t, QuarnDNSWireCodec::headerLength> header{};
    put16(&header[0], id);
    put16(&header[2], flags);
    put16(&header[4], 1);
    put16(&header[6], answerCount);
    buffer.insert(buffer.end(), header.begin(), header.end());
}

void appendRecordHead(platform::Bytes& buffer, QuarnDNSRecordType type, std::uint32_t ttl, std::size_t dataLength) {
    std::array<std::uint8_t, 12> head{kPointerMask, static_cast<std::uint8_t>(QuarnDNSWireCodec::headerLength)};
    put16(&head[2], rawValue(type));
    put16(&head[4], kClassIN);
    put16(&head[6], static_cast<std::uint16_t>(ttl >> 16));
    put16(&head[8], static_cast<std::uint16_t>(ttl));
    put16(&head[10], static_cast<std::uint16_t>(dataLength));
    buffer.insert(buffer.end(), head.begin(), head.end());
}

// The RDATA of the first answer of `type` with `length` bytes, if any.
std::optional<Span> firstAnswerData(Span reply, QuarnDNSRecordType type, std::size_t length) {
    try {
        const QuarnDNSPacket packet = QuarnDNSWireCodec::decode(reply);
        const QuarnDNSQuestion* question = packet.primaryQuestion();
        if (question == nullptr) {
            return std::nullopt;
        }
        std::size_t offset = question->questionEndOffset;
        for (std::uint16_t i = 0; i < packet.answerCount; ++i) {
            const std::size_t fixed = QuarnDNSWireCodec::decodeDomainName(reply, offset).second;
            if (fixed + 10 > reply.size()) {
                return std::nullopt;
            }
            const std::uint16_t recordType = read16(reply, fixed);
            const std::size_t dataLength = read16(reply, fixed + 8);
            const std::size_t end = fixed + 10 + dataLength;
            if (end > reply.size()) {
                return std::nullopt;
            }
            if (recordType == rawValue(type) && dataLength == length) {
                return reply.subspan(fixed + 10, length);
            }
            offset = end;
        }
    } catch (const QuarnDNSWireError&) {
    }
    return std::nullopt;
}

// `question` made the one whose name `decodeDomainName` read up to `end`;
// the name is taken over.
void fillQuestion(QuarnDNSQuestion& question, Span message, std::string& name, std::size_t end) {
    question.name = lowercasedName(std::move(name));
    question.qType = read16(message, end);
    question.qClass = read16(message, end + 2);
    question.questionEndOffset = end + 4;
}

// Reads the `count` questions after the header in order, handing each one's
// name (to take over) and end to `each`; throws when a name is malformed or a
// question is cut short.
template <typename Each> void forEachQuestion(Span message, std::uint16_t count, Each each) {
    std::size_t offset = QuarnDNSWireCodec::headerLength;
    for (std::uint16_t index = 0; index < count; ++index) {
        auto [name, end] = QuarnDNSWireCodec::decodeDomainName(message, offset);
        if (end + 4 > message.size()) {
            throw Error(Error::Kind::truncatedPacket);
        }
        each(name, end);
        offset = end + 4;
    }
}

} // namespace

QuarnDNSPacket QuarnDNSWireCodec::decode(Span message) {
    if (message.size() < headerLength) {
        throw Error(Error::Kind::truncatedPacket);
    }
    QuarnDNSPacket packet;
    packet.transactionID = read16(message, 0);
    packet.flags = read16(message, 2);
    packet.isResponse = (message[2] & 0x80) != 0;
    packet.rcode = message[3] & 0x0F;
    packet.questionCount = read16(message, 4);
    packet.answerCount = read16(message, 6);
    packet.questions.reserve(std::min<std::size_t>(packet.questionCount, 4));
    forEachQuestion(message, packet.questionCount, [&](std::string& name, std::size_t end) {
        fillQuestion(packet.questions.emplace_back(), message, name, end);
    });
    return packet;
}

std::pair<std::string, std::size_t> QuarnDNSWireCodec::decodeDomainName(Span message, std::size_t startOffset) {
    std::string name;
    std::optional<std::size_t> endAfterPointer;
    VisitedTargets visited;
    std::size_t cursor = startOffset;
    // The name's octets in its uncompressed form: each label with its length
    // byte, and the root's zero byte.
    std::size_t wireLength = 1;
    for (;;) {
        if (cursor >= message.size()) {
            throw Error(Error::Kind::truncatedPacket);
        }
        const std::uint8_t length = message[cursor];
        if (length == 0) {
            return {std::move(name), endAfterPointer.value_or(cursor + 1)};
        }
        if ((length & kPointerMask) == kPointerMask) {
            if (cursor + 1 >= message.size()) {
                throw Error(Error::Kind::truncatedPacket);
            }
            const std::size_t target = static_cast<std::size_t>(length & 0x3F) << 8 | message[cursor + 1];
            if (target >= message.size()) {
                throw Error(Error::Kind::malformedDomainName);
            }
            if (!visited.insert(target)) {
                throw Error(Error::Kind::pointerLoop);
            }
            if (!endAfterPointer) {
                endAfterPointer = cursor + 2;
            }
            cursor = target;
            continue;
        }
        if (length >= 0x40) {
            throw Error(Error::Kind::malformedDomainName); // the reserved label types 01 and 10
        }
        if (length > message.size() - cursor - 1) {
            throw Error(Error::Kind::malformedDomainName);
        }
        // RFC 1035 bounds a name to 255 octets, however its labels are
        // reached through pointers.
        wireLength += 1 + length;
        if (wireLength > kMaxNameOctets) {
            throw Error(Error::Kind::malformedDomainName);
        }
        const std::string_view label(reinterpret_cast<const char*>(message.data()) + cursor + 1, length);
        if (!platform::isASCII(label) && !platform::isValidUTF8(label)) {
            throw Error(Error::Kind::malformedDomainName);
        }
        if (!name.empty()) {
            name.push_back('.');
        }
        name.append(label);
        cursor += 1 + length;
    }
}

std::optional<std::string> QuarnDNSWireCodec::matchesLocalTLD(std::string_view domain,
                                                              const std::vector<std::string>& configuredTLDs) {
    // Names from the wire rarely carry white space; only those that may are
    // trimmed the Unicode way.
    const auto plainEnd = [](char c) { return c > ' ' && static_cast<unsigned char>(c) < 0x7F; };
    const bool plainEnds = !domain.empty() && plainEnd(domain.front()) && plainEnd(domain.back());
    // Every query asks this, and its names and the configured TLDs are plain
    // ASCII: those are compared in place, without lowered copies. Unicode
    // case mapping can turn other letters into ASCII ones, so any other text
    // takes the general way below.
    const auto isASCII = [](std::string_view text) { return platform::isASCII(text); };
    if (plainEnds && isASCII(domain) && std::ranges::all_of(configuredTLDs, isASCII)) {
        const std::string_view name = withoutOuterDots(domain);
        if (name.empty()) {
            return std::nullopt;
        }
        for (const std::string& configured : configuredTLDs) {
            const std::string_view tld = withoutOuterDots(configured);
            if (!tld.empty() && endsWithTLD(name, tld)) {
                return platform::asciiLowercased(tld);
            }
        }
        return std::nullopt;
    }
    const std::string trimmedDomain = plainEnds ? std::string(domain) : platform::trimmed(domain);
    const std::string name = lowercasedName(std::string(platform::trimmedOf(trimmedDomain, ".")));
    if (name.empty()) {
        return std::nullopt;
    }
    for (const std::string& configured : configuredTLDs) {
        const std::string tld = lowercasedName(std::string(platform::trimmedOf(configured, ".")));
        if (tld.empty()) {
            continue;
        }
        if (name == tld || (name.size() > tld.size() && name.ends_with(tld) && name[name.size() - tld.size() - 1] == '.')) {
            return tld;
        }
    }
    return std::nullopt;
}

QuarnDNSBuildResult QuarnDNSWireCodec::buildResponse(Span query, const std::vector<std::string>& configuredTLDs,
                                                     std::uint32_t ttl) {
    // Read as `decode` reads it, every question checked, but only the first
    // kept: the others are never answered, and a list of them cost every
    // query an allocation.
    if (query.size() < headerLength) {
        return formErrResult(query);
    }
    QuarnDNSQuestion question;
    bool asked = false;
    try {
        forEachQuestion(query, read16(query, 4), [&](std::string& name, std::size_t end) {
            if (!asked) fillQuestion(question, query, name, end);
            asked = true;
        });
    } catch (const QuarnDNSWireError&) {
        return formErrResult(query);
    }
    if (!asked) {
        return formErrResult(query);
    }
    const std::uint16_t transactionID = read16(query, 0);

    const std::uint16_t recursionDesired = read16(query, 2) & kRecursionDesired;
    // The question goes back exactly as received, letter case and pointers included.
    const Span receivedQuestion = query.subspan(headerLength, question.questionEndOffset - headerLength);
    const std::optional<std::string> tld = matchesLocalTLD(question.name, configuredTLDs);

    QuarnDNSBuildResult result;
    result.domain = std::move(question.name); // its last use
    result.recordType = question.typeName();
    platform::Bytes& reply = result.responseData;
    reply.reserve(receivedQuestion.size() + kReplyReserve);

    if (!tld) {
        appendHeader(reply, transactionID, kResponseFlags | recursionDesired | rawValue(QuarnDNSResponseCode::nxDomain),
                     0);
        reply.insert(reply.end(), receivedQuestion.begin(), receivedQuestion.end());
        result.answerSummary = "NXDOMAIN";
        result.matchedLocalTLD = false;
        result.rcode = QuarnDNSResponseCode::nxDomain;
        return result;
    }

    result.matchedLocalTLD = true;
    result.rcode = QuarnDNSResponseCode::noError;
    const auto type = dnsRecordTypeFromRawValue(question.qType);
    std::uint16_t answerCount = 0;
    if (type == QuarnDNSRecordType::a || type == QuarnDNSRecordType::ns || type == QuarnDNSRecordType::soa ||
        type == QuarnDNSRecordType::aaaa) {
        answerCount = 1;
    } else if (type == QuarnDNSRecordType::any) {
        answerCount = 2;
    }
    appendHeader(reply, transactionID, kResponseFlags | recursionDesired, answerCount);
    reply.insert(reply.end(), receivedQuestion.begin(), receivedQuestion.end());

    if (type == QuarnDNSRecordType::a) {
        appendCompressedARecord(reply, ttl);
        result.answerSummary = "127.0.0.1";
    } else if (type == QuarnDNSRecordType::ns) {
        const std::string nameServer = nameServerName(*tld);
        appendCompressedNSRecord(reply, nameServer, ttl);
        result.answerSummary = nameServer;
    } else if (type == QuarnDNSRecordType::soa) {
        const std::string nameServer = nameServerName(*tld);
        appendCompressedSOARecord(reply, nameServer, mailboxName(*tld), ttl);
        result.answerSummary = "SOA " + nameServer;
    } else if (type == QuarnDNSRecordType::aaaa) {
        appendCompressedAAAARecord(reply, ttl);
        result.answerSummary = "::1";
    } else if (type == QuarnDNSRecordType::any) {
        appendCompressedARecord(reply, ttl);
        appendCompressedAAAARecord(reply, ttl);
        result.answerSummary = "127.0.0.1, ::1";
    } else {
        result.answerSummary = "NOERROR (empty)";
    }
    return result;
}

platform::Bytes QuarnDNSWireCodec::buildErrorResponse(Span query, QuarnDNSResponseCode rcode) {
    platform::Bytes reply;
    reply.reserve(headerLength);
    appendUInt16(reply, query.size() >= 2 ? read16(query, 0) : 0);
    std::uint16_t flags = kResponseFlags | rawValue(rcode);
    if (query.size() >= 4 && (query[2] & 0x01) != 0) {
        flags |= kRecursionDesired;
    }
    appendUInt16(reply, flags);
    for (int count = 0; count < 4; ++count) {
        appendUInt16(reply, 0);
    }
    return reply;
}

platform::Bytes QuarnDNSWireCodec::buildQuery(std::string_view domain, QuarnDNSRecordType recordType,
                                              std::uint16_t transactionID) {
    platform::Bytes query;
    query.reserve(headerLength + domain.size() + 6);
    appendUInt16(query, transactionID);
    appendUInt16(query, kRecursionDesired);
    appendUInt16(query, 1);
    appendUInt16(query, 0);
    appendUInt16(query, 0);
    appendUInt16(query, 0);
    appendDomainName(query, domain);
    appendUInt16(query, rawValue(recordType));
    appendUInt16(query, kClassIN);
    return query;
}

std::optional<std::string> QuarnDNSWireCodec::extractFirstIPv4Answer(Span reply) {
    const auto data = firstAnswerData(reply, QuarnDNSRecordType::a, 4);
    if (!data) {
        return std::nullopt;
    }
    const Span d = *data;
    return std::to_string(d[0]) + "." + std::to_string(d[1]) + "." + std::to_string(d[2]) + "." + std::to_string(d[3]);
}

std::optional<std::string> QuarnDNSWireCodec::extractFirstIPv6Answer(Span reply) {
    const auto data = firstAnswerData(reply, QuarnDNSRecordType::aaaa, 16);
    if (!data) {
        return std::nullopt;
    }
    asio::ip::address_v6::bytes_type bytes{};
    std::copy(data->begin(), data->end(), bytes.begin());
    return asio::ip::address_v6(bytes).to_string();
}

void QuarnDNSWireCodec::appendUInt16(platform::Bytes& buffer, std::uint16_t value) {
    buffer.push_back(static_cast<std::uint8_t>(value >> 8));
    buffer.push_back(static_cast<std::uint8_t>(value));
}

void QuarnDNSWireCodec::appendUInt32(platform::Bytes& buffer, std::uint32_t value) {
    appendUInt16(buffer, static_cast<std::uint16_t>(value >> 16));
    appendUInt16(buffer, static_cast<std::uint16_t>(value));
}

void QuarnDNSWireCodec::appendDomainName(platform::Bytes& buffer, std::string_view name) {
    std::string_view rest = platform::trimmedOf(name, ".");
    while (!rest.empty()) {
        const std::size_t dot = std::min(rest.find('.'), rest.size());
        const std::string_view label = rest.substr(0, std::min(dot, kMaxLabelBytes));
        if (!label.empty()) {
            buffer.push_back(static_cast<std::uint8_t>(label.size()));
            buffer.insert(buffer.end(), label.begin(), label.end());
        }
        rest.remove_prefix(std::min(dot + 1, rest.size()));
    }
    buffer.push_back(0);
}

void QuarnDNSWireCodec::appendCompressedARecord(platform::Bytes& buffer, std::uint32_t ttl) {
    appendRecordHead(buffer, QuarnDNSRecordType::a, ttl, 4);
    buffer.insert(buffer.end(), {127, 0, 0, 1});
}

void QuarnDNSWireCodec::appendCompressedAAAARecord(platform::Bytes& buffer, std::uint32_t ttl) {
    appendRecordHead(buffer, QuarnDNSRecordType::aaaa, ttl, 16);
    buffer.insert(buffer.end(), 15, 0);
    buffer.push_back(1);
}

void QuarnDNSWireCodec::appendCompressedNSRecord(platform::Bytes& buffer, std::string_view nameServer,
                                                 std::uint32_t ttl) {
    platform::Bytes data;
    appendDomainName(data, nameServer);
    appendRecordHead(buffer, QuarnDNSRecordType::ns, ttl, data.size());
    buffer.insert(buffer.end(), data.begin(), data.end());
}

void QuarnDNSWireCodec::appendCompressedSOARecord(platform::Bytes& buffer, std::string_view nameServer,
                                                  std::string_view mailbox, std::uint32_t ttl) {
    platform::Bytes data;
    appendDomainName(data, nameServer);
    appendDomainName(data, mailbox);
    for (std::uint32_t value : {kSOASerial, kSOARefresh, kSOARetry, kSOAExpire, ttl}) {
        appendUInt32(data, value);
    }
    appendRecordHead(buffer, QuarnDNSRecordType::soa, ttl, data.size());
    buffer.insert(buffer.end(), data.begin(), data.end());
}

std::string QuarnDNSWireCodec::nameServerName(std::string_view tld) {
    return "ns." + std::string(ProductIdentity::commandName) + "." + std::string(tld);
}

std::string QuarnDNSWireCodec::mailboxName(std::string_view tld) {
    return "hostmaster." + std::string(ProductIdentity::commandName) + "." + std::string(tld);
}

} // namespace zentoquarn
