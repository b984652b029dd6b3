// The first bytes of a TLS client, read before anything is answered to pick
// the site's certificate.
#include "Fuzz/FuzzCheck.hpp"
#include "ZentoQuarnCore/Engine/TLSClientHelloSNIParser.hpp"

using zentoquarn::TLSClientHelloSNIParser;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto buffer = zentofuzz::bytes(data, size);
    if (const auto length = TLSClientHelloSNIParser::expectedRecordLength(buffer)) {
        zentofuzz::check(*length >= 5, "a record's length includes its header");
    }
    if (const auto name = TLSClientHelloSNIParser::extractServerName(buffer)) {
        for (const char c : *name) {
            const auto byte = static_cast<unsigned char>(c);
            zentofuzz::check(byte < 0x80 && !(c >= 'A' && c <= 'Z'), "a server name is lower-case ASCII");
        }
    }
    return 0;
}
