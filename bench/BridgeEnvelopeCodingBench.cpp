// Coding of the bridge envelope as both ends do it for one attested operation: the request the
// client writes and the host reads, the response the host writes and the client reads, and the
// canonical bytes each side hashes for the receipt.

#include <benchmark/benchmark.h>

#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeSamples.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"

namespace {

namespace json = platform::json;
using tovik::bridge::TovikBridgeRequest;
using tovik::bridge::TovikBridgeResponse;
namespace samples = tovik::bridge::testing;

std::string attestedClickRequest() {
    return R"({"attestedOperation":{"_0":)" +
           samples::attestedRequestJson(R"({"projectedAction":{"_0":{"request":{"targetedClick":{"_0":)" +
                                        samples::requestPayloads().at("targetedClick") + "}}}}}") +
           "}}";
}

std::string attestedOkResponse() {
    return R"({"attestedOperation":{"_0":{"response":{"projectedAction":{"_0":{"response":{"ok":{}},"outcome":)" +
           samples::projectionJson() + R"(}}},"receipt":)" + samples::receiptJson() + "}}}";
}

template <typename Envelope> void decodeEnvelope(benchmark::State& state, const std::string& text) {
    for (auto _ : state) benchmark::DoNotOptimize(json::decode<Envelope>(text, json::CoderOptions::bridge()));
}

template <typename Envelope>
void encodeEnvelope(benchmark::State& state, const std::string& text, json::CoderOptions options) {
    const Envelope value = json::decode<Envelope>(text, json::CoderOptions::bridge());
    for (auto _ : state) benchmark::DoNotOptimize(json::encode(value, options));
}

void BM_AttestedRequestDecode(benchmark::State& state) { decodeEnvelope<TovikBridgeRequest>(state, attestedClickRequest()); }
void BM_AttestedRequestEncodeBridge(benchmark::State& state) {
    encodeEnvelope<TovikBridgeRequest>(state, attestedClickRequest(), json::CoderOptions::bridge());
}
void BM_AttestedRequestEncodeCanonical(benchmark::State& state) {
    encodeEnvelope<TovikBridgeRequest>(state, attestedClickRequest(), json::CoderOptions::canonical());
}
void BM_AttestedResponseDecode(benchmark::State& state) {
    decodeEnvelope<TovikBridgeResponse>(state, attestedOkResponse());
}
void BM_AttestedResponseEncodeCanonical(benchmark::State& state) {
    encodeEnvelope<TovikBridgeResponse>(state, attestedOkResponse(), json::CoderOptions::canonical());
}

// Wrapper depth must cost linear time: compare the per-level cost at 1, 8 and 40 levels.
void BM_NestedAttestedRequestDecode(benchmark::State& state) {
    std::string text = R"({"listApplications":{}})";
    for (std::int64_t depth = 0; depth < state.range(0); ++depth)
        text = R"({"attestedOperation":{"_0":)" + samples::attestedRequestJson(text) + "}}";
    decodeEnvelope<TovikBridgeRequest>(state, text);
    state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_AttestedRequestDecode);
BENCHMARK(BM_AttestedRequestEncodeBridge);
BENCHMARK(BM_AttestedRequestEncodeCanonical);
BENCHMARK(BM_AttestedResponseDecode);
BENCHMARK(BM_AttestedResponseEncodeCanonical);
BENCHMARK(BM_NestedAttestedRequestDecode)->Arg(1)->Arg(8)->Arg(40)->Complexity(benchmark::oN);

} // namespace
