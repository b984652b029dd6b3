#pragma once

#include "Platform/Bytes.hpp"
#include "ZentoQuarnCore/Engine/QuarnDNSPacket.hpp"
#include "ZentoQuarnCore/Engine/QuarnDNSRecordType.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentoquarn {

// The part of the DNS message format the product needs: decoding a query,
// answering it for the configured wildcard TLDs, error replies, and the query
// and answer reading of the loopback self-test. It answers every name under a
// configured TLD with the loopback addresses and every other name with
// NXDOMAIN; it never forwards, caches or recurses.
class QuarnDNSWireCodec {
public:
    QuarnDNSWireCodec() = delete;

    static constexpr std::size_t headerLength = 12;

    // Whether the message carries the QR bit of a response (a responder
    // answers queries only, never another server's replies).
    static bool isResponse(std::span<const std::uint8_t> message) {
        return message.size() > 2 && (message[2] & 0x80) != 0;
    }
    // Throws QuarnDNSWireError; a name longer than 255 octets is malformed.
    static QuarnDNSPacket decode(std::span<const std::uint8_t> message);
    // The name at `startOffset` (labels joined with ".", the empty string for
    // the root) and the offset just after it, which for a compressed name is
    // just after its first pointer. Throws QuarnDNSWireError.
    static std::pair<std::string, std::size_t> decodeDomainName(std::span<const std::uint8_t> message,
                                                                std::size_t startOffset);

    // The configured TLD (normalised) that `domain` equals or lies under.
    static std::optional<std::string> matchesLocalTLD(std::string_view domain,
                                                      const std::vector<std::string>& configuredTLDs);

    // Never throws: an undecodable query gets a FORMERR reply.
    static QuarnDNSBuildResult buildResponse(std::span<const std::uint8_t> query,
                                             const std::vector<std::string>& configuredTLDs, std::uint32_t ttl);
    // A bare header echoing the query's ID and RD bit.
    static platform::Bytes buildErrorResponse(std::span<const std::uint8_t> query, QuarnDNSResponseCode rcode);
    static platform::Bytes buildQuery(std::string_view domain, QuarnDNSRecordType recordType,
                                      std::uint16_t transactionID);
    static std::optional<std::string> extractFirstIPv4Answer(std::span<const std::uint8_t> reply);
    static std::optional<std::string> extractFirstIPv6Answer(std::span<const std::uint8_t> reply);

    static void appendUInt16(platform::Bytes& buffer, std::uint16_t value);
    static void appendUInt32(platform::Bytes& buffer, std::uint32_t value);
    // Uncompressed labels; each label is cut to its first 63 bytes.
    static void appendDomainName(platform::Bytes& buffer, std::string_view name);

    // Answer records whose owner is the question name at offset 12 (pointer 0xC0 0x0C), class IN.
    static void appendCompressedARecord(platform::Bytes& buffer, std::uint32_t ttl);
    static void appendCompressedAAAARecord(platform::Bytes& buffer, std::uint32_t ttl);
    static void appendCompressedNSRecord(platform::Bytes& buffer, std::string_view nameServer, std::uint32_t ttl);
    static void appendCompressedSOARecord(platform::Bytes& buffer, std::string_view nameServer,
                                          std::string_view mailbox, std::uint32_t ttl);

    // The zone's own names under a matched TLD: its name server and its
    // responsible mailbox.
    static std::string nameServerName(std::string_view tld);
    static std::string mailboxName(std::string_view tld);
};

} // namespace zentoquarn
