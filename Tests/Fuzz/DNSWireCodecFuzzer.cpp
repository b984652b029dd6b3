// The DNS responder's reading of a query from any local program, and the
// self-test's reading of a reply.
#include "Fuzz/FuzzCheck.hpp"
#include "ZentoQuarnCore/Engine/QuarnDNSWireCodec.hpp"
#include "ZentoQuarnCore/Engine/QuarnDNSWireError.hpp"

using zentoquarn::QuarnDNSWireCodec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto message = zentofuzz::bytes(data, size);
    const std::vector<std::string> tlds{"test", "localhost"};

    try {
        const zentoquarn::QuarnDNSPacket packet = QuarnDNSWireCodec::decode(message);
        for (const auto& question : packet.questions) {
            zentofuzz::check(question.questionEndOffset <= size, "a question ends inside the message");
            (void)question.typeName();
            (void)QuarnDNSWireCodec::matchesLocalTLD(question.name, tlds);
        }
    } catch (const zentoquarn::QuarnDNSWireError&) {
    }
    try {
        const auto [name, next] = QuarnDNSWireCodec::decodeDomainName(message, QuarnDNSWireCodec::headerLength);
        zentofuzz::check(next <= size, "a name ends inside the message");
    } catch (const zentoquarn::QuarnDNSWireError&) {
    }

    const auto result = QuarnDNSWireCodec::buildResponse(message, tlds, 60);
    zentofuzz::check(result.responseData.size() >= QuarnDNSWireCodec::headerLength, "every reply has a header");
    if (size >= 2) {
        zentofuzz::check(result.responseData[0] == data[0] && result.responseData[1] == data[1],
                         "the reply echoes the query's id");
    }

    (void)QuarnDNSWireCodec::extractFirstIPv4Answer(message);
    (void)QuarnDNSWireCodec::extractFirstIPv6Answer(message);
    return 0;
}
