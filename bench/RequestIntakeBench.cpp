// What reading a large bridge message costs. The request preflight must stay linear in the
// message size: its throughput (bytes per second) should not fall as the size grows from 1 MiB
// to the 64 MiB request cap. Decoding is bounded only by the message caps (64 MiB for a request
// after the preflight, 48 MiB for a reply without one), and neither path limits the number of
// array elements, so the worst case is a document of small numbers: "tree bytes per input byte"
// and the process's peak resident size show how far the parsed tree outgrows its text.

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "Platform/Core/Json/Text.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequestPreflight.hpp"

namespace {

constexpr std::int64_t kMiB = 1024 * 1024;

// A request whose bulk is one long string, as an image carried for element detection.
std::string longStringDocument(std::int64_t bytes) {
    std::string text = R"({"detectElements":{"_0":{"imageData":")";
    text.append(static_cast<std::size_t>(bytes), 'A');
    return text + R"("}}})";
}

// A request whose bulk is an array of one-digit numbers: two input bytes per element.
std::string smallNumbersDocument(std::int64_t bytes) {
    std::string text = R"({"storeDetection":{"_0":{"result":[0)";
    text.reserve(static_cast<std::size_t>(bytes) + 64);
    while (static_cast<std::int64_t>(text.size()) < bytes) text += ",0";
    return text + "]}}}";
}

// Many small keyed objects, up to the key cap, with escaped keys where every key set is used.
std::string manyObjectsDocument(std::int64_t bytes) {
    std::string text = "[";
    std::int64_t objects = 0;
    while (static_cast<std::int64_t>(text.size()) < bytes) {
        text += objects < 32'000 ? R"({"k\u0065y":"value","n":1},)" : R"(["value",1,2,3,4,5,6,7,8,9],)";
        ++objects;
    }
    return text + "0]";
}

std::int64_t peakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

template <std::string (*Make)(std::int64_t)>
void BM_RequestPreflight(benchmark::State& state) {
    const std::string text = Make(state.range(0) * kMiB);
    for (auto _ : state) {
        tovik::bridge::TovikBridgeRequestPreflight::validateUTF8Carriage(text);
        tovik::bridge::TovikBridgeRequestPreflight::validate(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_RequestPreflight<longStringDocument>)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RequestPreflight<smallNumbersDocument>)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RequestPreflight<manyObjectsDocument>)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

// The largest trees: a request at its 64 MiB cap and a reply at its 48 MiB cap, all small numbers.
void BM_ParseSmallNumbers(benchmark::State& state) {
    const std::string text = smallNumbersDocument(state.range(0) * kMiB);
    std::int64_t elements = 0;
    for (auto _ : state) {
        const platform::json::Value tree = platform::json::parse(text);
        elements = static_cast<std::int64_t>(
            tree.find("storeDetection")->find("_0")->find("result")->asArray()->size());
        benchmark::DoNotOptimize(elements);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    state.counters["elements"] = static_cast<double>(elements);
    state.counters["tree bytes per input byte"] =
        static_cast<double>(elements) * static_cast<double>(sizeof(platform::json::Value)) /
        static_cast<double>(text.size());
    state.counters["peak resident MiB"] = static_cast<double>(peakResidentMiB());
}
BENCHMARK(BM_ParseSmallNumbers)->Arg(1)->Arg(48)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
