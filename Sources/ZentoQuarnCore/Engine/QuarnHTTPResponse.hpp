#pragma once

#include "Platform/Bytes.hpp"
#include "Platform/ReadableFile.hpp"
#include "ZentoQuarnCore/Engine/QuarnHTTPRequest.hpp"
#include "ZentoQuarnCore/Engine/QuarnUpstreamReply.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zentoquarn {

class QuarnConnectionIO;

// What the HTTP server answers one request with. A handler builds it; the
// connection's session writes it and logs the exchange, once.
//
// The body is bytes, a slice of a file already open, an upstream's reply
// passed on as it arrives (it carries its own head), or the connection handed
// over to an upstream in both directions (a WebSocket upgrade).
struct QuarnHTTPResponse {
    // `length` bytes from `offset` of the file the lookup opened and checked.
    struct FileBody {
        platform::ReadableFile file;
        std::uint64_t offset = 0;
        std::int64_t length = 0;
    };
    // An upstream that has begun to reply with an HTTP status line:
    // `received` is what came so far of the reply (never empty), the rest is
    // read from `upstream` until the reply is whole or the upstream ends,
    // with no read waiting longer than `silence`; `reply` has seen `received`
    // and follows the rest. `hold` lives until the reply is through (a PHP
    // worker's lease). `receivedAt`: where `received` begins among the
    // reply's bytes (after interim replies left out for the client).
    struct UpstreamBody {
        std::shared_ptr<QuarnConnectionIO> upstream;
        platform::Bytes received;
        std::shared_ptr<void> hold;
        QuarnUpstreamReply reply;
        std::chrono::milliseconds silence{0};
        std::uint64_t receivedAt = 0;
    };
    // An upstream that took the request and now talks to the client directly:
    // `received` (its reply so far, status line included) reaches the client
    // first, then both directions are relayed.
    struct RelayBody {
        std::shared_ptr<QuarnConnectionIO> upstream;
        platform::Bytes received;
    };
    using Body = std::variant<platform::Bytes, FileBody, UpstreamBody, RelayBody>;

    int statusCode = 200;
    std::string reasonPhrase = "OK";
    QuarnHTTPHeaders headers;
    Body body;
    // The connection ends after this response, whatever the client asked for.
    bool closesConnection = false;
    // The client left while the answer was awaited: nothing is sent, and the
    // exchange is logged as cut with no bytes.
    bool clientLeft = false;

    // What the request log records: the site and the kind of answer, and the
    // byte count it reports for a bytes or file body.
    std::optional<std::string> siteName;
    std::string logKind;
    std::int64_t loggedBytes = 0;

    // A bytes body; the log reports its size.
    static QuarnHTTPResponse bytes(int statusCode, std::string_view reasonPhrase, QuarnHTTPHeaders headers,
                                   platform::Bytes body);
    // A "text/plain; charset=utf-8" body; the log reports its size.
    static QuarnHTTPResponse plainText(int statusCode, std::string_view reasonPhrase, std::string_view body);

    // The response that records the exchange under `siteName` and `logKind`.
    QuarnHTTPResponse logged(std::optional<std::string> site, std::string_view kind) &&;
};

} // namespace zentoquarn
