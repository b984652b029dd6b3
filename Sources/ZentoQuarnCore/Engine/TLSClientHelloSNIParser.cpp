/*
 * Walks a TLS ClientHello by its length fields, with no handshake state and no copy of the input.
 * A caller can take the size of the first record from its 5-byte header, gather that many bytes,
 * then ask for the server name. The name search steps over session id, cipher suites and
 * compression methods to reach the extensions, and hands each server_name list to a helper that
 * picks the host. Lengths are checked before the bytes they cover are read, and an answer of
 * nullopt covers both "no name" and "not parseable".
 */
#include "ZentoQuarnCore/Engine/TLSClientHelloSNIParser.hpp"

#include "Platform/Unicode.hpp"

#include <algorithm>

namespace zentoquarn {

namespace {

constexpr std::uint8_t kHandshakeRecord = 22;
constexpr std::uint8_t kClientHello = 1;
constexpr std::uint16_t kServerNameExtension = 0;
constexpr std::uint8_t kHostNameType = 0;
constexpr std::size_t kRecordHeaderLength = 5;
// Record header, handshake header, version and random: the session-id length follows.
constexpr std::size_t kSessionIDLengthOffset = 43;

// Big-endian, as TLS sends its integers: bytes 0x02 0x00 give 512. There is no bounds check here,
// so the caller must already know that `offset + 1` lies inside the span.
std::size_t readHello16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::size_t>(bytes[offset]) << 8 | bytes[offset + 1];
}

// The host name of one server_name list, if it holds a usable one.
std::optional<std::string> hostNameInList(std::span<const std::uint8_t> bytes, std::size_t cursor, std::size_t listEnd) {
    // An entry is one type byte, a two-byte length and the name, so 3 bytes must remain before any
    // of it is read. This also keeps `listEnd - nameStart` below from wrapping around.
    while (cursor + 3 <= listEnd) {
        const std::uint8_t nameType = bytes[cursor];
        const std::size_t nameLength = readHello16(bytes, cursor + 1);
        const std::size_t nameStart = cursor + 3;
        if (nameLength > listEnd - nameStart) {
            return std::nullopt;
        }
        const auto name = bytes.subspan(nameStart, nameLength);
        // True for an empty name as well, which is why emptiness is tested separately.
        const bool ascii = std::all_of(name.begin(), name.end(), [](std::uint8_t b) { return b < 0x80; });
        if (nameType == kHostNameType && !name.empty() && ascii) {
            return platform::asciiLowercased(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
        }
        // An entry of another type, or an empty or non-ASCII name, is stepped over, so a later
        // usable entry can still win.
        cursor = nameStart + nameLength;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::size_t> TLSClientHelloSNIParser::expectedRecordLength(std::span<const std::uint8_t> buffer) {
    if (buffer.size() < kRecordHeaderLength || buffer[0] != kHandshakeRecord) {
        return std::nullopt;
    }
    // The length field leaves out the header itself: 22, 3, 1, 2, 0 gives 5 + 512 = 517.
    return kRecordHeaderLength + readHello16(buffer, 3);
}

std::optional<std::string> TLSClientHelloSNIParser::extractServerName(std::span<const std::uint8_t> bytes) {
    const std::size_t size = bytes.size();
    // The size test comes first because the two byte reads after it rely on it.
    if (size < kSessionIDLengthOffset + 1 || bytes[0] != kHandshakeRecord || bytes[5] != kClientHello) {
        return std::nullopt;
    }
    const std::size_t sessionIDLength = bytes[kSessionIDLengthOffset];
    // 46 is the 44 bytes up to the session id plus the two-byte cipher suites length read next.
    if (size < sessionIDLength + 46) {
        return std::nullopt;
    }
    const std::size_t cipherSuitesLength = readHello16(bytes, 44 + sessionIDLength);
    // With a 32-byte session id and 32 bytes of cipher suites this is 46 + 32 + 32 = 110; one
    // compression method then puts the extensions length at 112.
    const std::size_t compressionOffset = 46 + sessionIDLength + cipherSuitesLength;
    if (compressionOffset >= size) {
        return std::nullopt;
    }
    const std::size_t compressionLength = bytes[compressionOffset];
    const std::size_t extensionsLengthOffset = compressionOffset + compressionLength + 1;
    if (extensionsLengthOffset + 2 > size) {
        return std::nullopt;
    }
    const std::size_t extensionsLength = readHello16(bytes, extensionsLengthOffset);
    std::size_t cursor = extensionsLengthOffset + 2;
    // A block claiming more than the buffer holds is read up to the buffer's end.
    const std::size_t extensionsEnd = std::min(cursor + extensionsLength, size);

    while (cursor + 4 <= extensionsEnd) {
        const std::size_t type = readHello16(bytes, cursor);
        const std::size_t dataLength = readHello16(bytes, cursor + 2);
        const std::size_t dataStart = cursor + 4;
        if (dataLength > extensionsEnd - dataStart) {
            return std::nullopt;
        }
        const std::size_t extensionEnd = dataStart + dataLength;
        if (type == kServerNameExtension) {
            if (dataLength < 2) {
                return std::nullopt;
            }
            // The list's own length may claim less than the extension holds, but never reaches
            // past it into the next extension.
            const std::size_t listEnd = std::min(dataStart + 2 + readHello16(bytes, dataStart), extensionEnd);
            if (auto host = hostNameInList(bytes, dataStart + 2, listEnd)) {
                return host;
            }
        }
        cursor = extensionEnd;
    }
    return std::nullopt;
}

} // namespace zentoquarn
