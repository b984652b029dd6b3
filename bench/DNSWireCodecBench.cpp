/*
 * Measures decoding a DNS query and building the reply to it, for a name under one of the listed
 * top-level domains, a name outside them and a name made of chained compression pointers. Each
 * benchmark prepares its message before the timed loop, so only the codec call is measured, and
 * DoNotOptimize keeps its result from being discarded.
 */
#include "ZentoQuarnCore/Engine/QuarnDNSWireCodec.hpp"

#include <benchmark/benchmark.h>

using zentoquarn::QuarnDNSRecordType;
using zentoquarn::QuarnDNSWireCodec;

namespace {

const std::vector<std::string> kTLDs = {"test", "localhost"};

// What a stub resolver sends: a question and an EDNS record.
platform::Bytes resolverQuery(const std::string& name) {
    platform::Bytes query = QuarnDNSWireCodec::buildQuery(name, QuarnDNSRecordType::a, 0x1d2c);
    query[11] = 1; // ARCOUNT
    // Eleven bytes: the root name, type 41 (OPT), a UDP payload size of 0x04d0 = 1232, four zero
    // bytes of extended flags and an empty data length.
    query.insert(query.end(), {0x00, 0x00, 0x29, 0x04, 0xd0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    return query;
}

void BM_Decode(benchmark::State& state) {
    const platform::Bytes query = resolverQuery("api.shop.test");
    for (auto _ : state) {
        benchmark::DoNotOptimize(QuarnDNSWireCodec::decode(query));
    }
}
BENCHMARK(BM_Decode);

void BM_BuildResponseLocal(benchmark::State& state) {
    const platform::Bytes query = resolverQuery("api.shop.test");
    for (auto _ : state) {
        benchmark::DoNotOptimize(QuarnDNSWireCodec::buildResponse(query, kTLDs, 60));
    }
}
BENCHMARK(BM_BuildResponseLocal);

void BM_BuildResponseNXDomain(benchmark::State& state) {
    const platform::Bytes query = resolverQuery("www.example.com");
    for (auto _ : state) {
        benchmark::DoNotOptimize(QuarnDNSWireCodec::buildResponse(query, kTLDs, 60));
    }
}
BENCHMARK(BM_BuildResponseNXDomain);

// A hostile name: a long chain of compression pointers.
void BM_DecodePointerChain(benchmark::State& state) {
    platform::Bytes message = {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 2000; ++i) {
        // Each pointer is two bytes long and targets the one after it: the first sits at offset 12
        // and holds C0 0E, for 14. The last targets 4012, well within a pointer's 14-bit offset.
        const std::size_t next = message.size() + 2;
        message.push_back(static_cast<std::uint8_t>(0xC0 | (next >> 8)));
        message.push_back(static_cast<std::uint8_t>(next));
    }
    // The chain lands on this zero byte, the root label; type A and class IN complete the
    // question.
    message.insert(message.end(), {0, 0, 1, 0, 1});
    for (auto _ : state) {
        benchmark::DoNotOptimize(QuarnDNSWireCodec::buildResponse(message, kTLDs, 60));
    }
}
BENCHMARK(BM_DecodePointerChain);

} // namespace

BENCHMARK_MAIN();
