// QuarnHTTPServer: PHP sites. Real files come from disk; everything else goes
// to the site's PHP worker.
#include "ZentoQuarnCore/Engine/QuarnHTTPServer.hpp"

#include "ZentoQuarnCore/Engine/PHPWorkerPool.hpp"

#include <exception>

namespace zentoquarn {

asio::awaitable<QuarnHTTPResponse> QuarnHTTPServer::servePHPSite(std::shared_ptr<const LocalSite> site,
                                                                 const Exchange& exchange) {
    const QuarnHTTPRequest& request = exchange.request;
    if (request.method == "GET" || request.method == "HEAD") {
        StaticFileLookup lookup = lookUpStaticFile(request.pathOnly(), site->documentRoot, site->rootPath, false, true);
        const StaticFileResolution& resolution = lookup.resolution;
        if (resolution.kind == StaticFileResolution::Kind::file) {
            return answered(serveResolvedStaticFile(resolution.payload, *site, exchange, "php-static", &lookup));
        }
        if (resolution.kind == StaticFileResolution::Kind::forbidden) {
            return answered(
                QuarnHTTPResponse::plainText(403, "Forbidden", resolution.payload).logged(site->name, "php-static"));
        }
        // Anything else is the application's to answer, a malformed path included.
    }
    // Only what waits is a coroutine: a frame that also held the answers
    // above would be too large to be recycled.
    return forwardToPHPWorker(std::move(site), exchange);
}

asio::awaitable<QuarnHTTPResponse> QuarnHTTPServer::forwardToPHPWorker(std::shared_ptr<const LocalSite> site,
                                                                       const Exchange& exchange) {
    std::optional<PHPWorkerPool::WorkerLease> lease;
    std::string failure;
    try {
        lease.emplace(co_await phpPool_->acquireWorker(*site));
    } catch (const std::exception& error) {
        failure = std::string("ZentoQuarn PHP Worker Error: ") + error.what();
    }
    if (!lease) co_return badGateway(failure).logged(site->name, "php");

    const std::string workerHost = "127.0.0.1";
    QuarnHTTPResponse response = co_await forwardToUpstream(workerHost, lease->port(), false, true, exchange);
    // The lease keeps the idle reaper away from the worker until the reply is through.
    if (auto* reply = std::get_if<QuarnHTTPResponse::UpstreamBody>(&response.body)) {
        reply->hold = std::make_shared<PHPWorkerPool::WorkerLease>(std::move(*lease));
    }
    response.siteName = site->name;
    response.logKind = "php";
    co_return std::move(response);
}

} // namespace zentoquarn
