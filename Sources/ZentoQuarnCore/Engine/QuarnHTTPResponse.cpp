#include "ZentoQuarnCore/Engine/QuarnHTTPResponse.hpp"

#include "ZentoQuarnCore/Engine/QuarnConnectionIO.hpp"
#include "ZentoQuarnCore/Engine/QuarnHTTPServer.hpp"

namespace zentoquarn {

QuarnHTTPResponse QuarnHTTPResponse::bytes(int statusCode, std::string_view reasonPhrase, QuarnHTTPHeaders headers,
                                           platform::Bytes body) {
    QuarnHTTPResponse response;
    response.statusCode = statusCode;
    response.reasonPhrase = std::string(reasonPhrase);
    response.headers = std::move(headers);
    response.loggedBytes = static_cast<std::int64_t>(body.size());
    response.body = std::move(body);
    return response;
}

QuarnHTTPResponse QuarnHTTPResponse::plainText(int statusCode, std::string_view reasonPhrase, std::string_view body) {
    QuarnHTTPResponse response =
        bytes(statusCode, reasonPhrase, {{"Content-Type", std::string(QuarnHTTPServer::plainTextContentType)}},
              platform::Bytes(body.begin(), body.end()));
    return response;
}

QuarnHTTPResponse QuarnHTTPResponse::logged(std::optional<std::string> site, std::string_view kind) && {
    siteName = std::move(site);
    logKind = std::string(kind);
    return std::move(*this);
}

} // namespace zentoquarn
