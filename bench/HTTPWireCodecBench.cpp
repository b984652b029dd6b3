#include "ZentoQuarnCore/Engine/QuarnHTTPWireCodec.hpp"
#include "ZentoQuarnCore/Engine/QuarnRouteTable.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

using zentoquarn::QuarnHTTPWireCodec;

namespace {

// What a browser sends for a page of a local site.
const platform::Bytes kBrowserGet = platform::bytesFromString(
    "GET /dashboard/projects?page=2 HTTP/1.1\r\n"
    "Host: shop.test:8080\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0\r\n"
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
    "Accept-Language: en-US,en;q=0.5\r\n"
    "Accept-Encoding: gzip, deflate, br, zstd\r\n"
    "Connection: keep-alive\r\n"
    "Cookie: laravel_session=eyJpdiI6IkFCQ0RFRkdISUpLTE1OT1AiLCJ2YWx1ZSI6Ijk4NzY1NDMyMTAifQ%3D%3D\r\n"
    "Upgrade-Insecure-Requests: 1\r\n"
    "Sec-Fetch-Dest: document\r\n"
    "Sec-Fetch-Mode: navigate\r\n"
    "\r\n");

platform::Bytes chunkedUpload() {
    std::string text = "POST /api/upload HTTP/1.1\r\nHost: api.test\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 16; ++i) {
        text += "400\r\n" + std::string(1024, 'x') + "\r\n";
    }
    text += "0\r\n\r\n";
    return platform::bytesFromString(text);
}

void BM_ParseBrowserGet(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(QuarnHTTPWireCodec::parseRequest(kBrowserGet));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBrowserGet.size()));
}
BENCHMARK(BM_ParseBrowserGet);

void BM_ParseChunkedUpload(benchmark::State& state) {
    const platform::Bytes upload = chunkedUpload();
    for (auto _ : state) {
        benchmark::DoNotOptimize(QuarnHTTPWireCodec::parseRequest(upload));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * upload.size()));
}
BENCHMARK(BM_ParseChunkedUpload);

// The cost of reparsing a buffer whose head has not arrived yet.
void BM_ParseUnfinishedHead(benchmark::State& state) {
    const platform::Bytes partial(kBrowserGet.begin(), kBrowserGet.end() - 2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(QuarnHTTPWireCodec::parseRequest(partial));
    }
}
BENCHMARK(BM_ParseUnfinishedHead);

void BM_SerializeResponseHead(benchmark::State& state) {
    const zentoquarn::QuarnHTTPHeaders headers = {{"Content-Type", "text/html; charset=utf-8"},
                                                  {"Cache-Control", "no-cache"}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(QuarnHTTPWireCodec::serializeResponseHeaders(200, "OK", headers, 5120, true));
    }
}
BENCHMARK(BM_SerializeResponseHead);

// The name of site `index`, five digits wide, so that both tables ask for
// names of the same length and only the table's size differs.
std::string siteName(std::int64_t index) {
    std::string digits = std::to_string(index);
    return "site" + std::string(5 - std::min<std::size_t>(digits.size(), 5), '0') + digits;
}

// Finding a request's site in a table of state.range(0) sites, each with an
// alias: the exact name, and a name below it (the longest-parent rule). The
// site asked for is the last one registered, where a scan would end.
zentoquarn::QuarnRouteTable routeTableOf(std::int64_t count) {
    std::vector<zentoquarn::LocalSite> sites;
    for (std::int64_t i = 0; i < count; ++i) {
        zentoquarn::LocalSite site;
        site.name = siteName(i);
        site.domain = site.name + ".test";
        site.aliases = {"www." + site.name + ".localtest"};
        sites.push_back(std::move(site));
    }
    return zentoquarn::QuarnRouteTable(std::move(sites), {"test", "localtest"}, false, true, false);
}

void BM_RouteExactName(benchmark::State& state) {
    const auto table = routeTableOf(state.range(0));
    const std::string host = siteName(state.range(0) - 1) + ".test";
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.find(host));
    }
}
BENCHMARK(BM_RouteExactName)->Arg(10)->Arg(10000);

void BM_RouteParentName(benchmark::State& state) {
    const auto table = routeTableOf(state.range(0));
    const std::string host = "api.v2." + siteName(state.range(0) - 1) + ".test";
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.find(host));
    }
}
BENCHMARK(BM_RouteParentName)->Arg(10)->Arg(10000);

} // namespace

BENCHMARK_MAIN();
