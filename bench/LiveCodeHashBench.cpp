// The client hashes its own executable and the host's on every run; these measure what that
// costs for this (benchmark) executable, hashed afresh and answered from the per-process cache.

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "Platform/Linux/CodeSigningBackend.hpp"

namespace {

void liveHashOfSelfUncached(benchmark::State& state) {
    const auto pid = static_cast<std::int32_t>(::getpid());
    for (auto _ : state) {
        platform::linux_::CodeSigningBackend backend(std::vector<platform::Bytes>{});
        auto hash = backend.liveHash(pid);
        benchmark::DoNotOptimize(hash);
    }
}
BENCHMARK(liveHashOfSelfUncached)->Unit(benchmark::kMillisecond);

void liveHashOfSelfCached(benchmark::State& state) {
    const auto pid = static_cast<std::int32_t>(::getpid());
    platform::linux_::CodeSigningBackend backend(std::vector<platform::Bytes>{});
    backend.liveHash(pid);
    for (auto _ : state) {
        auto hash = backend.liveHash(pid);
        benchmark::DoNotOptimize(hash);
    }
}
BENCHMARK(liveHashOfSelfCached)->Unit(benchmark::kMicrosecond);

} // namespace
