// The request head and body reader: what any local client can send to the
// web server, as the request loop hands it to the codec.
#include "Fuzz/FuzzCheck.hpp"
#include "ZentoQuarnCore/Engine/QuarnHTTPWireCodec.hpp"

using zentoquarn::QuarnHTTPWireCodec;

namespace {

// The body limit the web server decides with, and a small one that every
// announced body exceeds.
constexpr std::int64_t kServerBodyLimit = 26'214'400;
constexpr std::int64_t kTinyBodyLimit = 1;

void readViews(const zentoquarn::QuarnHTTPRequest& request) {
    (void)request.headerValue("Host");
    (void)request.hostWithoutPort();
    (void)request.pathOnly();
    (void)request.isWebSocketUpgrade();
    (void)request.wantsKeepAlive();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto buffer = zentofuzz::bytes(data, size);
    const auto outcome = QuarnHTTPWireCodec::parseRequest(buffer);
    if (const auto* complete = std::get_if<QuarnHTTPWireCodec::Complete>(&outcome)) {
        zentofuzz::check(complete->consumedBytes > 0 && complete->consumedBytes <= size,
                         "a complete request consumes part of the buffer");
        readViews(complete->request);
        // Pipelined requests: the bytes of the first one, alone, are that same request.
        const auto alone = QuarnHTTPWireCodec::parseRequest(buffer.first(complete->consumedBytes));
        const auto* again = std::get_if<QuarnHTTPWireCodec::Complete>(&alone);
        zentofuzz::check(again != nullptr && *again == *complete, "the consumed bytes alone are the same request");
    }
    (void)QuarnHTTPWireCodec::inspectIncompleteHeaders(buffer, kServerBodyLimit);
    (void)QuarnHTTPWireCodec::inspectIncompleteHeaders(buffer, kTinyBodyLimit);
    return 0;
}
