// What a long run of combining marks in reversed order costs where text from another program
// meets canonical comparison. Reordering such a run grows with the square of its length (one
// 400 KB run held a thread for over a minute here), so each such place bounds what it normalises: a
// request key longer than `maximumCanonicalKeyBytes` is compared by its exact text, and a
// clipboard type name longer than `maximumSearchedTypeNameBytes` is never searched. The bounded
// calls must stay linear or better: their throughput should not fall from 400 KB to 4 MB.
// BM_UnboundedCanonicalCompare is one plain canonical comparison of such a run, the work these
// bounds keep off the thread (the clipboard's search would fold case on top of it); it runs
// once, at 400 KB only. The menu titles' bound belongs to the client library, which this
// program does not link.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/Core/Text/Text.hpp"
#include "Platform/Testing/CombiningMarksTesting.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardService.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequestPreflight.hpp"

namespace {

using tovik::automation::ClipboardService;
using tovik::bridge::TovikBridgeRequestPreflight;

// Each accent and each dot below is two UTF-8 bytes: one of each is four.
constexpr std::int64_t kMarkPairsPerKilobyte = 1000 / 4;

// The run of `kilobytes` thousand bytes of marks: a base letter, then as many acute accents as
// dots below.
std::string reversedCombiningMarks(std::int64_t kilobytes) {
    return platform::testing::combiningMarksInReverseOrder(
        static_cast<std::size_t>(kilobytes * kMarkPairsPerKilobyte));
}

void setCanonicalBoundBytesProcessed(benchmark::State& state, const std::string& text) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}

// A request whose first key is the run and whose second is "b", through both checks in the
// host's order; the keys differ, so the scan passes and reaches its end.
void BM_RequestPreflightLongKey(benchmark::State& state) {
    std::string request = "{\"" + reversedCombiningMarks(state.range(0)) + "\":1,\"b\":2}";
    for (auto _ : state) {
        benchmark::DoNotOptimize(request);
        TovikBridgeRequestPreflight::validateUTF8Carriage(request);
        TovikBridgeRequestPreflight::validate(request);
        benchmark::ClobberMemory();
    }
    setCanonicalBoundBytesProcessed(state, request);
}
BENCHMARK(BM_RequestPreflightLongKey)->ArgName("KB")->Arg(400)->Arg(4000)->Unit(benchmark::kMillisecond);

// A pasteboard type named by the run: too long to search, so it counts as a promise at once.
void BM_ClipboardPromiseLongTypeName(benchmark::State& state) {
    std::string type = reversedCombiningMarks(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(type);
        bool mayBePromise = ClipboardService::typeMayBePromise(type);
        benchmark::DoNotOptimize(mayBePromise);
    }
    setCanonicalBoundBytesProcessed(state, type);
}
BENCHMARK(BM_ClipboardPromiseLongTypeName)->ArgName("KB")->Arg(400)->Arg(4000)->Unit(benchmark::kMillisecond);

// The run against itself with its last dot below (U+0323) made a diaeresis below (U+0324, the
// same class 220): not equivalent, and not byte-equal, so both sides are normalised in full.
void BM_UnboundedCanonicalCompare(benchmark::State& state) {
    std::string marks = reversedCombiningMarks(state.range(0));
    std::string changed = marks;
    changed.back() = '\xA4';
    for (auto _ : state) {
        benchmark::DoNotOptimize(marks);
        benchmark::DoNotOptimize(changed);
        bool equivalent = platform::text::canonicallyEquals(marks, changed);
        benchmark::DoNotOptimize(equivalent);
    }
    setCanonicalBoundBytesProcessed(state, marks);
}
BENCHMARK(BM_UnboundedCanonicalCompare)
    ->ArgName("KB")
    ->Arg(400)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
