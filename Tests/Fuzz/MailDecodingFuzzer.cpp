// The decoding of a caught message: headers, MIME parts, transfer encodings,
// encoded words, and the code and link detectors, on whatever an application
// under development sends.
#include "Fuzz/FuzzCheck.hpp"
#include "ZentoQuarnCore/Engine/QuarnMailDecoding.hpp"

using zentoquarn::QuarnMailDecoding;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw = zentofuzz::text(data, size);

    const zentoquarn::CaughtDevEmail email =
        QuarnMailDecoding::parseMIME(raw, "sender@client.test", {"developer@shop.test"});
    zentofuzz::check(!email.to.empty() && !email.subject.empty(), "a caught message has recipients and a subject");
    zentofuzz::check(email.detectedOTPs.size() <= 4 && email.detectedLinks.size() <= 10,
                     "the detectors stop at their limits");
    const zentoquarn::CaughtDevEmail noEnvelope = QuarnMailDecoding::parseMIME(raw, "", {});
    zentofuzz::check(!noEnvelope.from.empty() && !noEnvelope.to.empty(), "placeholders stand in for the envelope");

    // The pieces on their own, as a header value or a body would reach them.
    (void)QuarnMailDecoding::decodeRFC2047(raw);
    (void)QuarnMailDecoding::decodeQuotedPrintable(raw);
    (void)QuarnMailDecoding::decodeTransferEncoding(raw, "base64");
    (void)QuarnMailDecoding::extractBoundary(raw);
    (void)QuarnMailDecoding::stripHTMLTags(raw);
    (void)QuarnMailDecoding::extractAngleAddress(raw);
    return 0;
}
