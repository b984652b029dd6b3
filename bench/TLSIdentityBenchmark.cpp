// Time to an HTTPS identity: a name seen for the first time (a leaf is minted
// with openssl) and a name already cached (what every later connection pays).
#include "ZentoQuarnCore/Engine/QuarnTLSManager.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// A certificate folder of its own under the temp folder, removed afterwards.
class ScratchAuthority {
public:
    ScratchAuthority() {
        std::string pattern = (fs::temp_directory_path() / "zentoquarn-bench-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        manager_ = std::make_unique<zentoquarn::QuarnTLSManager>(folder_ / "certs", 128);
        manager_->ensureRootCA();
    }
    ~ScratchAuthority() {
        manager_.reset();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    zentoquarn::QuarnTLSManager& manager() { return *manager_; }

private:
    fs::path folder_;
    std::unique_ptr<zentoquarn::QuarnTLSManager> manager_;
};

void BM_IdentityForNewName(benchmark::State& state) {
    ScratchAuthority authority;
    int counter = 0;
    for (auto _ : state) {
        auto identity = authority.manager().identity("site" + std::to_string(counter++) + ".test");
        benchmark::DoNotOptimize(identity.serverContext());
    }
}
BENCHMARK(BM_IdentityForNewName)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_IdentityForCachedName(benchmark::State& state) {
    ScratchAuthority authority;
    authority.manager().identity("shop.test");
    for (auto _ : state) {
        auto identity = authority.manager().identity("shop.test");
        benchmark::DoNotOptimize(identity.serverContext());
    }
}
BENCHMARK(BM_IdentityForCachedName);

void BM_IdentityForCachedSubdomain(benchmark::State& state) {
    ScratchAuthority authority;
    authority.manager().identity("shop.test");
    const std::optional<std::string> canonical = "shop.test";
    for (auto _ : state) {
        auto identity = authority.manager().identity("api.shop.test", canonical);
        benchmark::DoNotOptimize(identity.serverContext());
    }
}
BENCHMARK(BM_IdentityForCachedSubdomain);

} // namespace

BENCHMARK_MAIN();
