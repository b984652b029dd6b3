// QuarnHTTPServer: PHP sites. Real files come from disk; everything else goes
// to the site's PHP worker.
#include "ZentoQuarnCore/Engine/QuarnHTTPServer.hpp"

#include "ZentoQuarnCore/Engine/PHPWorkerPool.hpp"

#include <exception>

namespace zentoquarn {

asio::awaitable<bool> QuarnHTTPServer::servePHPSite(const LocalSite& site, const QuarnHTTPRequest& request,
                                                    const ClientStream& client, Clock::time_point start, bool isHTTPS,
                                                    bool allowKeepAlive) {
    const bool isHead = request.method == "HEAD";
    if (request.method == "GET" || isHead) {
        const std::string path = request.target.substr(0, request.target.find('?'));
        const StaticFileLookup lookup = lookUpStaticFile(path, site.documentRoot, site.rootPath, false, true);
        const StaticFileResolution& resolution = lookup.resolution;
        if (resolution.kind == StaticFileResolution::Kind::file) {
            co_return co_await serveResolvedStaticFile(resolution.payload, site, request, client, start, isHTTPS,
                                                       "php-static", allowKeepAlive, &lookup);
        }
        if (resolution.kind == StaticFileResolution::Kind::forbidden) {
            const bool sent =
                co_await sendPlainTextReply(403, "Forbidden", resolution.payload, isHead, allowKeepAlive, client);
            deliverRequestLog(request, 403, 0, start, isHTTPS, site.name, "php-static");
            co_return allowKeepAlive&& sent;
        }
        // Anything else is the application's to answer, a malformed path included.
    }

    std::optional<PHPWorkerPool::WorkerLease> lease;
    std::string failure;
    try {
        lease.emplace(co_await phpPool_->acquireWorker(site));
    } catch (const std::exception& error) {
        failure = std::string("ZentoQuarn PHP Worker Error: ") + error.what();
    }
    if (!lease) {
        const std::int64_t bytes = co_await sendBadGateway(failure, isHead, client);
        deliverRequestLog(request, 502, bytes, start, isHTTPS, site.name, "php");
        co_return false;
    }

    // The lease keeps the idle reaper away from the worker until the reply is through.
    const UpstreamResult result =
        co_await forwardToUpstream("127.0.0.1", lease->port(), false, true, request, client, isHTTPS);
    lease.reset();
    deliverRequestLog(request, result.statusCode, result.bytes, start, isHTTPS, site.name, "php");
    co_return false;
}

} // namespace zentoquarn
