#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zentoquarn {

// Reads the first bytes a TLS client sends, before anything has been answered:
// how long the first record is, and which host name the client asked for.
// Every offset is checked against the buffer's end before it is read, so any
// truncated, malformed or foreign input simply yields no answer.
class TLSClientHelloSNIParser {
public:
    TLSClientHelloSNIParser() = delete;

    // The whole first record's length, header included, once its 5-byte header is there.
    static std::optional<std::size_t> expectedRecordLength(std::span<const std::uint8_t> buffer);

    // The first ASCII host_name of the ClientHello's server_name extension, lower-cased.
    static std::optional<std::string> extractServerName(std::span<const std::uint8_t> buffer);
};

} // namespace zentoquarn
